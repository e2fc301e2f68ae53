/*
 * Composes one user's dry-run verdict in a stack buffer and hands it to the console in a single
 * write. Each helper writes at `to` and returns the new end, so calls nest and no terminating zero
 * is stored. Deletion is tested first, then untouchable, then what changed.
 */
#include "report/dry_run.h"

#include <cstdint>
#include <cstring>

#include "report/console.h"
#include "report/console_line.h"
#include "report/format.h"

namespace qc {
namespace {

// Room for the longest verdict line: its start, the name, the longest tail.
constexpr size_t kVerdictRoom = 256;

char* PutText(char* to, const char* text) {
  const size_t length = std::strlen(text);
  std::memcpy(to, text, length);
  return to + length;
}

// "XX XX XX XX", upper-case hex.
char* PutFlagBytes(char* to, const uint8_t* flags) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 4; ++i) {
    if (i > 0) *to++ = ' ';
    *to++ = kHex[flags[i] >> 4];
    *to++ = kHex[flags[i] & 0x0F];
  }
  return to;
}

// "\n\r  > User : NAME" with the name in the console line's column.
char* PutUserStart(char* to, const ShownName& name) {
  to = PutText(to, "\n\r  > User : ");
  return PutNameColumn(to, name, kConsoleNameWidth);
}

}  // namespace

void ShowDryRunVerdict(const UserRecord& before, const UserRecord& after,
                       const UserVerdict& verdict, const ShownName& name) {
  char line[kVerdictRoom];
  char* to = line;
  if (IsDeleted(verdict)) {
    to = PutText(PutUserStart(to, name), " - deleted: ");
    if (verdict.deletedForLevel) to = PutText(to, "security level too low");
    if (verdict.deletedForLevel && verdict.deletedForIdle) to = PutText(to, " and ");
    if (verdict.deletedForIdle) to = PutText(to, "too many days since last call");
  } else if (verdict.untouchable) {
    to = PutText(PutUserStart(to, name), " - untouchable, kept as it is");
  } else {
    // No name here: a kept, touchable user already has a console line, and this text continues it.
    if (SecurityLevel(before) != SecurityLevel(after)) {
      to = PutText(to, " - level ");
      // Width 0 means no padding; blanks PutInt stores past its returned end are overwritten or
      // left out of the size.
      to = PutInt(to, SecurityLevel(before), 0);
      to = PutText(to, " -> ");
      to = PutInt(to, SecurityLevel(after), 0);
    }
    if (std::memcmp(Flags(before), Flags(after), 4) != 0) {
      to = PutText(to, " - flags ");
      to = PutText(PutFlagBytes(to, Flags(before)), " -> ");
      to = PutFlagBytes(to, Flags(after));
    }
    // Must follow both comparisons: `to` still at the start means neither wrote anything.
    if (to == line) to = PutText(to, " - unchanged");
  }
  ConsoleWrite(line, static_cast<size_t>(to - line));
}

}  // namespace qc
