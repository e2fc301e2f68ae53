// The block that ends every run that read the user base, on the console
// channel: when, under which settings, what the assessment came to and
// what became of the swap. Its first line starts with the date and time, so
// that a log the runs are appended to reads night by night.
#ifndef QUILLCOUNT_REPORT_SUMMARY_H_
#define QUILLCOUNT_REPORT_SUMMARY_H_

#include <string>
#include <vector>

#include "assess/assess.h"

namespace qc {

struct RunSummary {
  std::string when;        // "2026-12-20 04:30:01"
  bool dryRun = false;
  std::string settings;    // each option word's value, defaults marked
  std::string modes;       // "level changes on, flag switching off, --max-delete=5%"
  std::string passedOver;  // the words passed over and why, or "none"
  RunCounts counts;
  std::string swap;  // a real run's: what became of the swap
  // A dry run's last lines: what the guard would do, MAINT.TMP.
  std::vector<std::string> notes;
};

// In the normal colours, after a blank line; each line starts with "\n\r".
void ShowRunSummary(const RunSummary& summary);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_SUMMARY_H_
