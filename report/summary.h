// The block that ends every run that read the user base, on the console
// channel, before the outcome line: when, under which settings, what the
// assessment came to and what became of the swap.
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
  // Where the bulletins went ("wrote txt/quills.asc and txt/quills.ans"),
  // or a dry run's "would write ..."; empty when they went nowhere.
  std::string bulletins;
  // A dry run's last lines: what the guard would do, MAINT.TMP.
  std::vector<std::string> notes;
  // A file of the user base whose last bytes make no whole record, and how
  // many: they are left out of the new generation.
  struct PartRecord {
    std::string file;
    long bytes;
  };
  std::vector<PartRecord> partRecords;
  // Settings that are allowed but almost surely a slip (report/take_care.h).
  std::vector<std::string> takeCare;
};

// In the normal colours, after a blank line; every line starts at column 0
// and ends in a line feed.
void ShowRunSummary(const RunSummary& summary);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_SUMMARY_H_
