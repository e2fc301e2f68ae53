#include "report/night_record.h"

namespace qc {
namespace {

std::string Users(long count) { return std::to_string(count) + (count == 1 ? " user" : " users"); }

std::string Why(const DeletedUser& user) {
  std::string why;
  if (user.forLevel) why = "killed at level " + std::to_string(user.level);
  if (user.forIdle) {
    if (!why.empty()) why += ", ";
    why += "idle " + std::to_string(user.idleDays) + (user.idleDays == 1 ? " day" : " days");
  }
  return why;
}

// "label:" and its value, the values in one column.
std::string Field(const char* label, const std::string& value) {
  std::string line = std::string(label) + ":";
  line.append(line.size() < 13 ? 13 - line.size() : 1, ' ');
  return line + value + "\n";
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
  text += Field("night", night.when);
  text += Field("settings", night.settings);
  text += Field("passed over", PrintableName(night.passedOver));
  text += Field("read", Users(counts.usersRead));
  text += Field("kept", Users(counts.usersRead - counts.deleted));
  text += Field("deleted", Users(counts.deleted) + ": " + std::to_string(counts.deletedForLevel) +
                               " for level, " + std::to_string(counts.deletedForIdle) + " for idle days");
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
