// Reading the summary block a run ends with on the console channel, as
// the sysop reads it: its first line (the kind of run and when it started),
// the settings, modes and passed-over lines, the counts by label and the
// lines after them.
#ifndef QUILLCOUNT_TESTS_SUPPORT_SUMMARY_H_
#define QUILLCOUNT_TESTS_SUPPORT_SUMMARY_H_

#include <map>
#include <string>
#include <vector>

namespace qc {
namespace test {

struct Summary {
  bool found = false;
  size_t start = 0;   // where its first line begins in the console bytes
  std::string when;   // "2026-12-20 04:30:01", when the run started
  std::string head;   // the first line without " started WHEN"
  std::string settings, modes, passedOver;
  std::map<std::string, long> counts;
  std::vector<std::string> after;  // the lines after the counts, without their indent
  std::string swap;                // a real run's "swap" line, without its label
  std::string bulletins;           // the "bulletins" line, without its label
};

// The last summary block in `console`; found is false when there is none.
// A line the block does not explain fails the test, and so does a line of
// the block that does not start at column 0 and end in a line feed. The
// block ends at the outcome line.
Summary ParseSummary(const std::string& console);

// The outcome line a run ends with: "WHEN quillcount: TEXT (status N)".
struct OutcomeSeen {
  bool found = false;  // the last line of the console is one, ending in a line feed
  std::string when;
  std::string text;
  int status = -1;
  size_t count = 0;  // outcome lines in the console, at column 0
};
OutcomeSeen ParseOutcome(const std::string& console);

// The console text split at "\n", carriage returns dropped.
std::vector<std::string> ConsoleLines(const std::string& console);

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_SUMMARY_H_
