/*
 * Reads, changes and writes user records as raw bytes. ReadNextUser hands out pointers to one
 * user's three records, and WriteUser copies a kept user's three into the output files' buffers,
 * so the files stay in step record by record. The copy routine is picked once, during static
 * initialization, by asking the processor what it supports; each variant yields the same bytes.
 * The setters and the date helper write single fields in the form the record keeps.
 */
#include "userbase/records.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "userbase/short_string.h"

namespace qc {

// The field's room is given as the 110 bytes up to the last-call date, while the text itself is
// limited to 35.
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

// USERS is read first because it decides where the user base ends: once it has no further record
// the result is kEnd, and the companions are not looked at, even if they hold more. `records` is
// filled in when all three records are found and is otherwise left as it was.
ReadResult ReadNextUser(UserBaseIn& in, UserInPlace& records) {
  // The casts below point record types at arbitrary places in a byte buffer. That needs structs
  // without padding and with alignment 1; a wider member added to one of them would break it.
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

namespace {

// The three records of a kept user copied into their files' buffers. Where
// the processor has 32-byte vector moves they take a quarter of the moves
// a plain copy takes, and 64-byte ones half of that again (asked once, at
// the start).
#if defined(__x86_64__) && defined(__GNUC__)
template <size_t N>
__attribute__((target("avx2"), always_inline)) inline void CopyBy32(char* to, const uint8_t* from) {
  // The tail move below starts at N - 32, which would lie before the buffer if N were smaller.
  static_assert(N >= 32, "whole vectors, the last one overlapping");
#pragma GCC unroll 16
  for (size_t at = 0; at + 32 <= N; at += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at)));
  }
  // The tail is copied by one more whole vector that ends exactly at N and rewrites a few bytes
  // with the same values. For N = 158 the loop covers bytes 0 to 127 in four moves, and this one
  // covers 126 to 157. Nothing past the record is read or written, which matters where the room
  // ends with it.
  if (N % 32 != 0) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + N - 32),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + N - 32)));
  }
}

// The AVX2 code stays in a function of its own, not inlined, so that its instructions are reached
// only through a call made after the processor was asked. The same holds for CopyRecordsBy64.
__attribute__((target("avx2"), noinline)) void CopyRecordsBy32(
    char* user, const UserRecord& userRecord, char* lastRead, const LastReadRecord& lastReadRecord,
    char* usersExt, const UserExtRecord& usersExtRecord) {
  CopyBy32<kUserRecordSize>(user, userRecord.bytes);
  CopyBy32<kLastReadRecordSize>(lastRead, lastReadRecord.bytes);
  CopyBy32<kUserExtRecordSize>(usersExt, usersExtRecord.bytes);
}

template <size_t N>
__attribute__((target("avx512f"), always_inline)) inline void CopyBy64(char* to, const uint8_t* from) {
  static_assert(N >= 64, "whole vectors, the last one overlapping");
#pragma GCC unroll 8
  for (size_t at = 0; at + 64 <= N; at += 64) {
    _mm512_storeu_si512(to + at, _mm512_loadu_si512(from + at));
  }
  // Same overlap as in CopyBy32: for N = 253 three moves cover 192 bytes and the last one starts
  // at 189.
  if (N % 64 != 0) _mm512_storeu_si512(to + N - 64, _mm512_loadu_si512(from + N - 64));
}

__attribute__((target("avx512f"), noinline)) void CopyRecordsBy64(
    char* user, const UserRecord& userRecord, char* lastRead, const LastReadRecord& lastReadRecord,
    char* usersExt, const UserExtRecord& usersExtRecord) {
  CopyBy64<kUserRecordSize>(user, userRecord.bytes);
  CopyBy64<kLastReadRecordSize>(lastRead, lastReadRecord.bytes);
  CopyBy64<kUserExtRecordSize>(usersExt, usersExtRecord.bytes);
}

#endif

bool CanRun(RecordCopy how) {
#if defined(__x86_64__) && defined(__GNUC__)
  // kCopyInUse is set during static initialization, when the runtime's own processor detection may
  // not have run yet; __builtin_cpu_supports needs it done.
  __builtin_cpu_init();
  switch (how) {
    case RecordCopy::kPlain:
      return true;
    case RecordCopy::kBy32:
      return __builtin_cpu_supports("avx2");
    case RecordCopy::kBy64:
      return __builtin_cpu_supports("avx512f");
  }
  return false;
#else
  return how == RecordCopy::kPlain;
#endif
}

// The widest is asked for first. Until this is initialized it reads as zero, which is kPlain, so
// kPlain must stay the first enumerator.
const RecordCopy kCopyInUse = CanRun(RecordCopy::kBy64)   ? RecordCopy::kBy64
                              : CanRun(RecordCopy::kBy32) ? RecordCopy::kBy32
                                                          : RecordCopy::kPlain;

// CopyRecords, made inline in WriteUser's loop.
__attribute__((always_inline)) inline void CopyRecordsBy(
    RecordCopy how, char* user, const UserRecord& userRecord, char* lastRead,
    const LastReadRecord& lastReadRecord, char* usersExt, const UserExtRecord& usersExtRecord) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (how == RecordCopy::kBy32) {
    CopyRecordsBy32(user, userRecord, lastRead, lastReadRecord, usersExt, usersExtRecord);
    return;
  }
  if (how == RecordCopy::kBy64) {
    CopyRecordsBy64(user, userRecord, lastRead, lastReadRecord, usersExt, usersExtRecord);
    return;
  }
#else
  static_cast<void>(how);
#endif
  // Reached for kPlain, and for any `how` on builds without the vector code.
  memcpy(user, userRecord.bytes, kUserRecordSize);
  memcpy(lastRead, lastReadRecord.bytes, kLastReadRecordSize);
  memcpy(usersExt, usersExtRecord.bytes, kUserExtRecordSize);
}

}  // namespace

RecordCopy RecordCopyInUse() { return kCopyInUse; }

bool CanCopyRecords(RecordCopy how) { return CanRun(how); }

void CopyRecords(RecordCopy how, char* user, const UserRecord& userRecord, char* lastRead,
                 const LastReadRecord& lastReadRecord, char* usersExt,
                 const UserExtRecord& usersExtRecord) {
  CopyRecordsBy(how, user, userRecord, lastRead, lastReadRecord, usersExt, usersExtRecord);
}

void WriteUser(UserBaseOut& out, const UserRecord& user, const LastReadRecord& lastRead,
               const UserExtRecord& usersExt) {
  File& users = out.users.file();
  File& lastReads = out.lastRead.file();
  File& usersExts = out.usersExt.file();
  // Each record is made in its file's room and kept: the same bytes at the
  // same places, and the same whole blocks written, as WriteBytes gives.
  char* const userRoom = WriteRoom(users, kUserRecordSize);
  char* const lastReadRoom = WriteRoom(lastReads, kLastReadRecordSize);
  char* const usersExtRoom = WriteRoom(usersExts, kUserExtRecordSize);
  // No room has been committed yet, so if one is missing all three records go through WriteBytes.
  // Each file is thus given its record once, whichever room was lacking.
  if (!userRoom || !lastReadRoom || !usersExtRoom) {
    static_cast<void>(WriteBytes(users, user.bytes, kUserRecordSize));
    static_cast<void>(WriteBytes(lastReads, lastRead.bytes, kLastReadRecordSize));
    static_cast<void>(WriteBytes(usersExts, usersExt.bytes, kUserExtRecordSize));
    return;
  }
  CopyRecordsBy(kCopyInUse, userRoom, user, lastReadRoom, lastRead, usersExtRoom, usersExt);
  // Committed after the copy, since the room must hold the record before the file takes it as
  // written.
  static_cast<void>(CommitRoom(users, kUserRecordSize));
  static_cast<void>(CommitRoom(lastReads, kLastReadRecordSize));
  static_cast<void>(CommitRoom(usersExts, kUserExtRecordSize));
}

std::string LastDateDaysAgo(int64_t now, int days) {
  time_t when = static_cast<time_t>(now - static_cast<int64_t>(days) * 86400);
  struct tm local;
  localtime_r(&when, &local);
  // %02d sets a least width, not a greatest; 48 bytes hold three ints of any value, the dashes and
  // the terminator.
  char text[48];
  // tm_mon counts from 0 and tm_year from 1900: January 2, 2027 is 0, 2 and 127, written 01-02-27.
  snprintf(text, sizeof text, "%02d-%02d-%02d", local.tm_mon + 1, local.tm_mday,
           local.tm_year % 100);
  return text;
}

}  // namespace qc
