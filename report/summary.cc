#include "report/summary.h"

#include <cstdio>

#include "platform/screen.h"
#include "report/console.h"

namespace qc {

void ShowRunSummary(const RunSummary& summary) {
  std::string text = "\n\r\n\r" + summary.when + "  " +
                     (summary.dryRun ? "Dry run: no file was written, nothing was swapped."
                                     : "Summary of the run");
  auto line = [&text](const char* label, const std::string& value) {
    char head[32];
    snprintf(head, sizeof head, "\n\r  %-13s", label);
    text += head + value;
  };
  auto count = [&text](const char* label, long value) {
    char row[96];
    snprintf(row, sizeof row, "\n\r  %-26s %8ld", label, value);
    text += row;
  };
  line("settings", summary.settings);
  line("modes", summary.modes);
  line("passed over", summary.passedOver);
  const RunCounts& counts = summary.counts;
  count("users read", counts.usersRead);
  count("deleted for level", counts.deletedForLevel);
  count("deleted for idle days", counts.deletedForIdle);
  count("untouchable", counts.untouchable);
  count("level changes", counts.levelChanges);
  count("flag changes", counts.flagChanges);
  count("listed in the bulletins", counts.listed);
  if (!summary.swap.empty()) line("swap", summary.swap);
  for (const std::string& note : summary.notes) text += "\n\r  " + note;
  text += "\n\r";
  ConsoleNormalColours();
  ConsoleWrite(text);
}

}  // namespace qc
