/*
 * Builds the block that closes a run as one string and hands it to the console in a single write,
 * in the normal colours. Two local lambdas append the rows, one for a label with text and one for
 * a label with a number. A dry run and a real run take the same path: the heading differs, and a
 * bulletin or swap text that is empty adds no row.
 */
#include "report/summary.h"

#include <cstdio>

#include "platform/screen.h"
#include "report/console.h"

namespace qc {

void ShowRunSummary(const RunSummary& summary) {
  // The date is not the first thing on the line: the outcome line that
  // ends the run is the one line of each night that begins with one.
  std::string text = std::string(ScreenAtLineStart() ? "" : "\n") + "\n" +
                     (summary.dryRun ? "Dry run started " + summary.when +
                                           ": no file was written, nothing was swapped."
                                     : "Summary of the run started " + summary.when) +
                     "\n";
  // The buffer holds the label alone, padded to 13 columns; the value is appended outside it, so a
  // long settings text is not cut.
  auto line = [&text](const char* label, const std::string& value) {
    char head[32];
    snprintf(head, sizeof head, "  %-13s", label);
    text += head + value + "\n";
  };
  auto count = [&text](const char* label, long value) {
    char row[96];
    snprintf(row, sizeof row, "  %-26s %8ld\n", label, value);
    text += row;
  };
  line("settings", summary.settings);
  line("modes", summary.modes);
  line("passed over", summary.passedOver);
  const RunCounts& counts = summary.counts;
  count("users read", counts.usersRead);
  count("deleted for level", counts.deletedForLevel);
  count("deleted for idle days", counts.deletedForIdle);
  count("deleted in all", counts.deleted);
  // Derived, not counted: 1200 read and 18 deleted give 1182. This holds only while `deleted`
  // counts a user once, even one that both rules delete.
  count("users kept", counts.usersRead - counts.deleted);
  count("untouchable", counts.untouchable);
  count("level changes", counts.levelChanges);
  count("flag changes", counts.flagChanges);
  count("listed in the bulletins", counts.listed);
  if (!summary.bulletins.empty()) line("bulletins", summary.bulletins);
  for (const RunSummary::PartRecord& part : summary.partRecords) {
    text += "  left out: the last " + std::to_string(part.bytes) + " bytes of " + part.file +
            ", a part of a record\n";
  }
  if (!summary.swap.empty()) line("swap", summary.swap);
  for (const std::string& note : summary.notes) text += "  " + note + "\n";
  for (const std::string& care : summary.takeCare) text += "  take care: " + care + "\n";
  ConsoleNormalColours();
  ConsoleWrite(text);
}

}  // namespace qc
