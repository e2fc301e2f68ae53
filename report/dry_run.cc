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

}  // namespace qc
