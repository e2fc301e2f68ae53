#include "report/night_record.h"

namespace qc {
namespace {

std::string Why(const DeletedUser& user) {
  std::string why;
  if (user.forLevel) why = "killed at level " + std::to_string(user.level);
  if (user.forIdle) {
    if (!why.empty()) why += ", ";
    why += "idle " + std::to_string(user.idleDays) + (user.idleDays == 1 ? " day" : " days");
  }
  return why;
}

}  // namespace

void NoteDeleted(std::vector<DeletedUser>& deleted, const ShownName& name,
                 const UserVerdict& verdict, const UserRecord& user, const Today& today) {
  DeletedUser gone;
  gone.name = name;
  gone.level = verdict.levelBefore;
  gone.forLevel = verdict.deletedForLevel;
  gone.forIdle = verdict.deletedForIdle;
  if (gone.forIdle) gone.idleDays = DaysSinceLastCallOf(user, today);
  deleted.push_back(gone);
}

std::string NightRecordText(const NightRecord& night) {
  const RunCounts& counts = night.counts;
  std::string text = std::string(kNightRecordHeading) + "\n";
  text += RecordField(kNightLabel, night.when);
  text += RecordField("settings", night.settings);
  text += RecordField("passed over", PrintableName(night.passedOver));
  text += RecordField(kReadLabel, UsersText(counts.usersRead));
  text += RecordField("kept", UsersText(counts.usersRead - counts.deleted));
  text += RecordField(kDeletedLabel, UsersText(counts.deleted) + ": " +
                                         std::to_string(counts.deletedForLevel) + " for level, " +
                                         std::to_string(counts.deletedForIdle) + " for idle days");
  text += "\nThe user base as read:\n" + UserBaseLines(night.read);
  text += "\nDeleted users:\n";
  if (night.deleted.empty()) text += "none\n";
  for (const DeletedUser& user : night.deleted) {
    // The name in a column as wide as the longest a record holds.
    std::string line = ShownText(user.name);
    if (line.size() < kShownNameCapacity) line.append(kShownNameCapacity - line.size(), ' ');
    text += line + "  " + Why(user) + "\n";
  }
  return text;
}

}  // namespace qc
