// The record each night leaves beside the live user base, and the part of it
// that a later run reads back: when the night ran, how many users it read
// and deleted, and which files it read: how many records they held, their
// size and modification time. A rename keeps both, so the files the night
// read (its .BAK generation, later a kept one) can be told from files
// changed since.
#ifndef QUILLCOUNT_USERBASE_NIGHT_FACTS_H_
#define QUILLCOUNT_USERBASE_NIGHT_FACTS_H_

#include <cstdint>
#include <string>

#include "platform/stamp.h"
#include "userbase/pairs.h"

namespace qc {

// Plain text, LF line ends; an 8.3 name no file of the BBS uses.
constexpr char kNightRecordName[] = "QCNIGHT.TXT";
// Its first line: the record is one this program wrote.
constexpr char kNightRecordHeading[] = "quillcount night record";

// The labels of the lines read back.
constexpr char kNightLabel[] = "night";      // "2027-01-01 03:00:01"
constexpr char kReadLabel[] = "read";        // "6 users"
constexpr char kDeletedLabel[] = "deleted";  // "2 users: ..."

// "label:" and its value on a line, the values of a record in one column.
std::string RecordField(const char* label, const std::string& value);
// "1 user", "6 users": how counts of users are written.
std::string UsersText(long count);

// One live file of the user base as the night read it.
struct ReadFile {
  long records = 0;  // whole records
  int64_t size = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
};

struct UserBaseRead {
  ReadFile of[kPairCount];
};

UserBaseRead UserBaseReadFrom(const FileStamp (&read)[kPairCount]);

// The record's lines for the user base, one per pair, each ending in LF:
// "USERS.BBS: 6 records, 948 bytes, modified 1767225600.123456789".
std::string UserBaseLines(const UserBaseRead& read);

// What a later run reads back of a record: the night and the user base lines
// from its head, the counts from its end.
struct NightFacts {
  std::string night;  // as the record says it
  long usersRead = 0;
  long deleted = 0;
  UserBaseRead read;
};

// Reads the heading, the night, the counts and the user base lines of a
// record. False (and `facts` as it was) when the text is no record this
// program wrote, or one of them is missing or malformed.
bool ParseNightFacts(const std::string& record, NightFacts& facts);

// Whether a file now holds what the night read: size and modification time.
bool AsRead(const ReadFile& read, const FileStamp& now);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_NIGHT_FACTS_H_
