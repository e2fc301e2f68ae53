#include "userbase/records.h"

#include <time.h>

#include <cstdio>

#include "userbase/short_string.h"

namespace qc {

std::string NameText(const UserRecord& user) {
  return ShortStringText(user.bytes + kNameOffset, kLastDateOffset - kNameOffset, kNameCapacity);
}

std::string LastDateText(const UserRecord& user) {
  return ShortStringText(user.bytes + kLastDateOffset, kLastDateFieldSize, kLastDateCapacity);
}

void SetName(UserRecord& user, const std::string& name) {
  SetShortString(user.bytes + kNameOffset, kLastDateOffset - kNameOffset, kNameCapacity, name);
}
void SetLastDate(UserRecord& user, const std::string& lastDate) {
  SetShortString(user.bytes + kLastDateOffset, kLastDateFieldSize, kLastDateCapacity, lastDate);
}
void SetAttribute(UserRecord& user, uint8_t attribute) { user.bytes[kAttributeOffset] = attribute; }
void SetMessagesPosted(UserRecord& user, int16_t messages) {
  WriteInt16(user.bytes, kMessagesPostedOffset, messages);
}
void SetCallCount(UserRecord& user, int16_t calls) {
  WriteInt16(user.bytes, kCallCountOffset, calls);
}

ReadResult ReadNextUser(UserBaseIn& in, UserInPlace& records) {
  static_assert(sizeof(UserRecord) == kUserRecordSize && alignof(UserRecord) == 1 &&
                    sizeof(LastReadRecord) == kLastReadRecordSize && alignof(LastReadRecord) == 1 &&
                    sizeof(UserExtRecord) == kUserExtRecordSize && alignof(UserExtRecord) == 1,
                "a record is its bytes, wherever they lie");
  char* const user = ReadInPlace(in.users, in.spillUser.bytes, kUserRecordSize);
  if (!user) return ReadResult::kEnd;
  const char* const lastRead = ReadInPlace(in.lastRead, in.spillLastRead.bytes, kLastReadRecordSize);
  const char* const usersExt =
      lastRead ? ReadInPlace(in.usersExt, in.spillUsersExt.bytes, kUserExtRecordSize) : nullptr;
  if (!usersExt) return ReadResult::kCompanionMissing;
  records.user = reinterpret_cast<UserRecord*>(user);
  records.lastRead = reinterpret_cast<const LastReadRecord*>(lastRead);
  records.usersExt = reinterpret_cast<const UserExtRecord*>(usersExt);
  return ReadResult::kUser;
}

bool WriteUser(UserBaseOut& out, const UserRecord& user, const LastReadRecord& lastRead,
               const UserExtRecord& usersExt) {
  bool ok = WriteBytes(out.users, user.bytes, kUserRecordSize).ok();
  ok = WriteBytes(out.lastRead, lastRead.bytes, kLastReadRecordSize).ok() && ok;
  ok = WriteBytes(out.usersExt, usersExt.bytes, kUserExtRecordSize).ok() && ok;
  return ok;
}

std::string LastDateDaysAgo(int64_t now, int days) {
  time_t when = static_cast<time_t>(now - static_cast<int64_t>(days) * 86400);
  struct tm local;
  localtime_r(&when, &local);
  char text[48];
  snprintf(text, sizeof text, "%02d-%02d-%02d", local.tm_mon + 1, local.tm_mday,
           local.tm_year % 100);
  return text;
}

}  // namespace qc
