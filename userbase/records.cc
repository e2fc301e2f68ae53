#include "userbase/records.h"

#include <time.h>

#include <cstdio>

#include "userbase/short_string.h"

namespace qc {

int16_t ReadInt16(const uint8_t* bytes, size_t offset) {
  uint16_t raw = static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
  return static_cast<int16_t>(raw);
}

void WriteInt16(uint8_t* bytes, size_t offset, int16_t value) {
  uint16_t raw = static_cast<uint16_t>(value);
  bytes[offset] = static_cast<uint8_t>(raw & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>(raw >> 8);
}

int16_t SecurityLevel(const UserRecord& user) { return ReadInt16(user.bytes, kSecurityLevelOffset); }
void SetSecurityLevel(UserRecord& user, int16_t level) {
  WriteInt16(user.bytes, kSecurityLevelOffset, level);
}
int16_t CallCount(const UserRecord& user) { return ReadInt16(user.bytes, kCallCountOffset); }
int16_t MessagesPosted(const UserRecord& user) {
  return ReadInt16(user.bytes, kMessagesPostedOffset);
}
uint8_t Attribute(const UserRecord& user) { return user.bytes[kAttributeOffset]; }
uint8_t* Flags(UserRecord& user) { return user.bytes + kFlagsOffset; }
const uint8_t* Flags(const UserRecord& user) { return user.bytes + kFlagsOffset; }

std::string NameText(const UserRecord& user) {
  return ShortStringText(user.bytes + kNameOffset, kLastDateOffset - kNameOffset, kNameCapacity);
}

const char* NameBytes(const UserRecord& user) {
  return reinterpret_cast<const char*>(user.bytes + kNameOffset + 1);
}

size_t NameLength(const UserRecord& user) {
  return ShortStringLength(user.bytes + kNameOffset, kLastDateOffset - kNameOffset, kNameCapacity);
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

ReadResult ReadNextUser(UserBaseIn& in, UserRecord& user, LastReadRecord& lastRead,
                        UserExtRecord& usersExt) {
  if (ReadBytes(in.users, user.bytes, kUserRecordSize) != kUserRecordSize) return ReadResult::kEnd;
  if (ReadBytes(in.lastRead, lastRead.bytes, kLastReadRecordSize) != kLastReadRecordSize ||
      ReadBytes(in.usersExt, usersExt.bytes, kUserExtRecordSize) != kUserExtRecordSize) {
    return ReadResult::kCompanionMissing;
  }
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
