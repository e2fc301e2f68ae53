// The three record files of the host BBS's user base. Records are held as
// their exact bytes; named fields are read and written at their offsets, so
// every byte nobody names survives unchanged.
#ifndef QUILLCOUNT_USERBASE_RECORDS_H_
#define QUILLCOUNT_USERBASE_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"
#include "userbase/staged_file.h"

namespace qc {

constexpr size_t kUserRecordSize = 158;
constexpr size_t kLastReadRecordSize = 400;
constexpr size_t kUserExtRecordSize = 253;

// Offsets within a UserRecord.
constexpr size_t kNameOffset = 0;
constexpr size_t kNameCapacity = 35;
constexpr size_t kLastDateOffset = 110;
constexpr size_t kLastDateFieldSize = 9;
constexpr size_t kLastDateCapacity = 8;
constexpr size_t kAttributeOffset = 119;
constexpr uint8_t kExemptFromIdleMask = 0x10;
constexpr size_t kFlagsOffset = 120;
constexpr size_t kMessagesPostedOffset = 128;
constexpr size_t kSecurityLevelOffset = 132;
constexpr size_t kCallCountOffset = 134;

struct UserRecord {
  uint8_t bytes[kUserRecordSize];
};
struct LastReadRecord {
  uint8_t bytes[kLastReadRecordSize];
};
struct UserExtRecord {
  uint8_t bytes[kUserExtRecordSize];
};

// The fields are read for every user: inline, little-endian whatever the
// machine.
inline int16_t ReadInt16(const uint8_t* bytes, size_t offset) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8)));
}
inline void WriteInt16(uint8_t* bytes, size_t offset, int16_t value) {
  const uint16_t raw = static_cast<uint16_t>(value);
  bytes[offset] = static_cast<uint8_t>(raw & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>(raw >> 8);
}

inline int16_t SecurityLevel(const UserRecord& user) {
  return ReadInt16(user.bytes, kSecurityLevelOffset);
}
inline void SetSecurityLevel(UserRecord& user, int16_t level) {
  WriteInt16(user.bytes, kSecurityLevelOffset, level);
}
inline int16_t CallCount(const UserRecord& user) { return ReadInt16(user.bytes, kCallCountOffset); }
inline int16_t MessagesPosted(const UserRecord& user) {
  return ReadInt16(user.bytes, kMessagesPostedOffset);
}
inline uint8_t Attribute(const UserRecord& user) { return user.bytes[kAttributeOffset]; }
// Flag sets A to D are flags bytes 0 to 3.
inline uint8_t* Flags(UserRecord& user) { return user.bytes + kFlagsOffset; }
inline const uint8_t* Flags(const UserRecord& user) { return user.bytes + kFlagsOffset; }
std::string NameText(const UserRecord& user);
// Where that text lies in the record: the bytes after the length byte.
inline const char* NameBytes(const UserRecord& user) {
  return reinterpret_cast<const char*>(user.bytes + kNameOffset + 1);
}
std::string LastDateText(const UserRecord& user);

// The other fields' setters, for making user bases; a text is cut to the
// field's capacity.
void SetName(UserRecord& user, const std::string& name);
void SetLastDate(UserRecord& user, const std::string& lastDate);
void SetAttribute(UserRecord& user, uint8_t attribute);
void SetMessagesPosted(UserRecord& user, int16_t messages);
void SetCallCount(UserRecord& user, int16_t calls);

// The local date `days` days before `now` (a time() value), written the way
// the record keeps a last call: MM-DD-YY. For making user bases.
std::string LastDateDaysAgo(int64_t now, int days);

// The live user base being read, with room for a record that its file's
// buffer holds only the start of.
struct UserBaseIn {
  File users;     // USERS.BBS
  File lastRead;  // LASTREAD.BBS
  File usersExt;  // USERSXI.BBS
  UserRecord spillUser;
  LastReadRecord spillLastRead;
  UserExtRecord spillUsersExt;
};
// The rewritten user base.
struct UserBaseOut {
  StagedFile users;     // USERS.BAK
  StagedFile lastRead;  // LASTREAD.BAK
  StagedFile usersExt;  // USERSXI.BAK
};

enum class ReadResult {
  kUser,              // three records read
  kEnd,               // USERS.BBS holds no further whole record
  kCompanionMissing,  // LASTREAD.BBS or USERSXI.BBS ended before USERS.BBS
};

// One user's three records where ReadNextUser found them: in the files'
// buffers, or a record that lay across two reads in the spill room. Good
// until the next ReadNextUser; the user's record may be changed in place.
struct UserInPlace {
  UserRecord* user = nullptr;
  const LastReadRecord* lastRead = nullptr;
  const UserExtRecord* usersExt = nullptr;
};

ReadResult ReadNextUser(UserBaseIn& in, UserInPlace& records);

// How a kept user's three records are copied into their files' buffers: a
// plain copy, or by 32-byte vector moves (AVX2) or 64-byte ones (AVX-512)
// where the processor has them. WriteUser uses the widest the processor
// allows, asked once at start.
enum class RecordCopy { kPlain, kBy32, kBy64 };
RecordCopy RecordCopyInUse();
// Whether this processor can run `how` (kPlain always).
bool CanCopyRecords(RecordCopy how);
// Copies each record to its room (of at least the record's size) by `how`,
// which this processor must be able to run.
void CopyRecords(RecordCopy how, char* user, const UserRecord& userRecord, char* lastRead,
                 const LastReadRecord& lastReadRecord, char* usersExt,
                 const UserExtRecord& usersExtRecord);
// Appends one kept user's three records. A failed write is kept by its file
// (sticky) and said when the file is closed.
void WriteUser(UserBaseOut& out, const UserRecord& user, const LastReadRecord& lastRead,
               const UserExtRecord& usersExt);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_RECORDS_H_
