// The last line of every run, dry run and --restore, on the console
// channel: "2026-12-20 04:30:07 quillcount: swapped, 18 deleted, 3 kept
// (status 0)". It starts at column 0 and ends in a line feed, so that a log
// the nights are appended to has one such line per night. Its words are
// the run's verdict (run/outcome_of.h); this is the line around them.
#ifndef QUILLCOUNT_REPORT_OUTCOME_H_
#define QUILLCOUNT_REPORT_OUTCOME_H_

#include <string>

namespace qc {

// "WHEN quillcount: TEXT (status N)\n".
std::string OutcomeLine(const std::string& when, const std::string& text, int status);
// The outcome line with the local date and time, on the console channel,
// a line feed first when the screen is not at the start of a line.
void ShowOutcomeLine(const std::string& text, int status);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_OUTCOME_H_
