// The three record files of the host BBS's user base. Records are held as
// their exact bytes; named fields are read and written at their offsets, so
// every byte nobody names survives unchanged.
#ifndef QUILLCOUNT_USERBASE_RECORDS_H_
#define QUILLCOUNT_USERBASE_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"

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

int16_t ReadInt16(const uint8_t* bytes, size_t offset);
void WriteInt16(uint8_t* bytes, size_t offset, int16_t value);

int16_t SecurityLevel(const UserRecord& user);
void SetSecurityLevel(UserRecord& user, int16_t level);
int16_t CallCount(const UserRecord& user);
int16_t MessagesPosted(const UserRecord& user);
uint8_t Attribute(const UserRecord& user);
// Flag sets A to D are flags bytes 0 to 3.
uint8_t* Flags(UserRecord& user);
const uint8_t* Flags(const UserRecord& user);
std::string NameText(const UserRecord& user);
// The same text where it lies in the record, without a copy: NameLength
// bytes from NameBytes.
const char* NameBytes(const UserRecord& user);
size_t NameLength(const UserRecord& user);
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

// The live user base being read.
struct UserBaseIn {
  File users;     // USERS.BBS
  File lastRead;  // LASTREAD.BBS
  File usersExt;  // USERSXI.BBS
};
// The rewritten user base.
struct UserBaseOut {
  File users;     // USERS.BAK
  File lastRead;  // LASTREAD.BAK
  File usersExt;  // USERSXI.BAK
};

enum class ReadResult {
  kUser,              // three records read
  kEnd,               // USERS.BBS holds no further whole record
  kCompanionMissing,  // LASTREAD.BBS or USERSXI.BBS ended before USERS.BBS
};

ReadResult ReadNextUser(UserBaseIn& in, UserRecord& user, LastReadRecord& lastRead,
                        UserExtRecord& usersExt);
// Appends one kept user's three records; false when a write failed.
bool WriteUser(UserBaseOut& out, const UserRecord& user, const LastReadRecord& lastRead,
               const UserExtRecord& usersExt);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_RECORDS_H_
