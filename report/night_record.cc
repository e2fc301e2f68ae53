/*
 * Makes the night's record in three pieces: a head and a tail returned as text, and between them a
 * line for each deleted user, built straight in the file's buffer. The head ends with the list's
 * heading and the tail closes the list, so the pieces belong in the file in that order.
 */
#include "report/night_record.h"

#include <charconv>
#include <cstring>

namespace qc {
namespace {

// The most bytes a line takes while it is made, the fixed-size copy of the
// name running past its end.
constexpr size_t kLineRoom = 128;

// N counts the literal's closing zero, which is not copied: " day" has N = 5 and moves `to` by 4.
template <size_t N>
char* Put(char* to, const char (&text)[N]) {
  memcpy(to, text, N - 1);
  return to + (N - 1);
}

// Twenty characters hold any 64-bit long, sign included, so the conversion cannot run out of room.
char* PutNumber(char* to, long value) { return std::to_chars(to, to + 20, value).ptr; }

}  // namespace

std::string NightRecordHead(const NightHead& head) {
  std::string text = std::string(kNightRecordHeading) + "\n";
  text += RecordField(kNightLabel, head.when);
  text += RecordField("settings", head.settings);
  text += RecordField("passed over", PrintableName(head.passedOver));
  text += "\nThe user base as read:\n" + UserBaseLines(head.read);
  text += "\nDeleted users:\n";
  return text;
}

void WriteDeletedUser(File& record, const ShownName& name, const UserVerdict& verdict) {
  char* const room = WriteRoom(record, kLineRoom);
  if (!room) return;
  // The column copy writes 48 bytes but advances 35 for a record's name; the reason then
  // overwrites the surplus blanks.
  char* to = PutNameColumn(room, name, kShownNameCapacity);
  if (verdict.deletedForLevel) {
    to = PutNumber(Put(to, "  killed at level "), verdict.levelBefore);
  }
  if (verdict.deletedForIdle) {
    // The comma joins a second reason to the first: "killed at level 3, idle 61 days".
    to = PutNumber(verdict.deletedForLevel ? Put(to, ", idle ") : Put(to, "  idle "), verdict.idleDays);
    to = verdict.idleDays == 1 ? Put(to, " day") : Put(to, " days");
  }
  *to++ = '\n';
  static_cast<void>(CommitRoom(record, static_cast<size_t>(to - room)));  // kept in the file
}

std::string NightRecordTail(const RunCounts& counts) {
  std::string text = counts.deleted == 0 ? "none\n\n" : "\n";
  text += RecordField(kReadLabel, UsersText(counts.usersRead));
  text += RecordField("kept", UsersText(counts.usersRead - counts.deleted));
  text += RecordField(kDeletedLabel, UsersText(counts.deleted) + ": " +
                                         std::to_string(counts.deletedForLevel) + " for level, " +
                                         std::to_string(counts.deletedForIdle) + " for idle days");
  return text;
}

}  // namespace qc
