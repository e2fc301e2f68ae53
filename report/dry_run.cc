#include "report/dry_run.h"

#include <cstdint>
#include <cstdio>

#include "report/console.h"
#include "report/console_line.h"

namespace qc {
namespace {

std::string FlagBytes(const uint8_t* flags) {
  char text[16];
  snprintf(text, sizeof text, "%02X %02X %02X %02X", flags[0], flags[1], flags[2], flags[3]);
  return text;
}

// "\n\r  > User : NAME" with the name in the console line's column.
std::string UserStart(const std::string& name) {
  char line[128];
  snprintf(line, sizeof line, "\n\r  > User : %-*s", static_cast<int>(kConsoleNameWidth),
           name.c_str());
  return line;
}

}  // namespace

void ShowDryRunVerdict(const UserRecord& before, const UserRecord& after,
                       const UserVerdict& verdict, const std::string& name) {
  if (IsDeleted(verdict)) {
    std::string why;
    if (verdict.deletedForLevel) why = "security level too low";
    if (verdict.deletedForIdle) {
      why += std::string(why.empty() ? "" : " and ") + "too many days since last call";
    }
    ConsoleWrite(UserStart(name) + " - deleted: " + why);
    return;
  }
  if (verdict.untouchable) {
    ConsoleWrite(UserStart(name) + " - untouchable, kept as it is");
    return;
  }
  std::string changes;
  if (SecurityLevel(before) != SecurityLevel(after)) {
    changes += " - level " + std::to_string(SecurityLevel(before)) + " -> " +
               std::to_string(SecurityLevel(after));
  }
  const std::string flagsBefore = FlagBytes(Flags(before));
  const std::string flagsAfter = FlagBytes(Flags(after));
  if (flagsBefore != flagsAfter) changes += " - flags " + flagsBefore + " -> " + flagsAfter;
  if (changes.empty()) changes = " - unchanged";
  ConsoleWrite(changes);
}

void ShowDryRunSummary(const RunCounts& counts, const std::string& guardLine, bool tempPresent) {
  std::string text = "\n\r\n\rDry run: no file was written, nothing was swapped.";
  auto row = [&text](const char* label, long value) {
    char line[96];
    snprintf(line, sizeof line, "\n\r  %-26s %8ld", label, value);
    text += line;
  };
  row("users read", counts.usersRead);
  row("deleted for level", counts.deletedForLevel);
  row("deleted for idle days", counts.deletedForIdle);
  row("untouchable", counts.untouchable);
  row("level changes", counts.levelChanges);
  row("flag changes", counts.flagChanges);
  row("listed in the bulletins", counts.listed);
  if (!guardLine.empty()) text += "\n\r  " + guardLine;
  if (tempPresent) {
    text += "\n\r  MAINT.TMP is present: a real run would rename nothing and end with status 255";
  }
  text += "\n\r";
  ConsoleWrite(text);
}

}  // namespace qc
