#include "report/ratio_log.h"

#include <cstring>

namespace qc {

namespace {

// The most bytes an entry takes while it is made, the fixed-size copies
// running past its end.
constexpr size_t kEntryRoom = 160;

// An entry is made straight in the log's buffer: CR LF (the line feed as
// text mode writes it: a name holds none), "%-26s", then the rest.
char* PutEntryStart(char* to, const ShownName& name) {
  to[0] = '\r';
  to[1] = '\n';
  return PutNameColumn(to + 2, name, 26);
}

template <size_t N>
void WriteEntry(File& log, const ShownName& name, const char (&tail)[N]) {
  char* const room = WriteRoom(log, kEntryRoom);
  if (!room) return;
  char* const to = PutEntryStart(room, name);
  memcpy(to, tail, N - 1);
  CommitRoom(log, static_cast<size_t>(to + (N - 1) - room));
}

}  // namespace

void WriteRatioLogHeader(File& log) { WriteText(log, "\n\t\t=-=-=-= QUILLCOUNT =-=-=\n"); }

void LogDeletions(File& log, const ShownName& name, const UserVerdict& verdict) {
  if (verdict.deletedForLevel) WriteEntry(log, name, " > Security Level too low - Deleted");
  if (verdict.deletedForIdle) WriteEntry(log, name, " > Too many days since last call - Deleted");
}

void LogUserResult(File& log, const ShownName& name, int16_t securityLevel, const FieldText& ratio) {
  // "\n%-26s - Level: %5d - Ratio : %7.2f"
  char* const room = WriteRoom(log, kEntryRoom);
  if (!room) return;
  char* to = PutEntryStart(room, name);
  memcpy(to, " - Level: ", 10);
  to = PutLevel(to + 10, securityLevel);
  memcpy(to, " - Ratio : ", 11);
  to = PutField(to + 11, ratio);
  CommitRoom(log, static_cast<size_t>(to - room));
}

}  // namespace qc
