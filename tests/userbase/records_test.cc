// Short strings, named fields at their offsets, the records read where they
// lie and written back, and the CONFIG.RA text path.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/posix_file_system.h"
#include "support/bbs_dir.h"
#include "support/memory_file.h"
#include "userbase/config.h"
#include "userbase/records.h"
#include "userbase/short_string.h"

namespace qc {
namespace {

TEST(ShortString, TextIsLengthBytesCutAtZeroAndCapacity) {
  struct Case {
    std::string field;
    size_t capacity;
    std::string text;
  };
  const std::vector<Case> cases = {
      {std::string("\x00xyz", 4), 8, ""},                   // length 0, other bytes ignored
      {std::string("\x03" "abcdef", 7), 8, "abc"},          // bytes after n are not text
      {std::string("\x05" "ab\x00" "de", 6), 8, "ab"},       // cut before the first zero
      {std::string("\x0A" "12-31-99XY", 11), 8, "12-31-99"},  // length beyond capacity: cut
      {std::string("\x05" "ab", 3), 8, "ab"},                // field ends early
      {std::string("\x02\x80\xFF", 3), 8, "\x80\xFF"},        // high bytes as they stand
  };
  for (const Case& c : cases) {
    std::string text = ShortStringText(reinterpret_cast<const uint8_t*>(c.field.data()),
                                       c.field.size(), c.capacity);
    EXPECT_EQ(text, c.text) << c.field;
  }
}

TEST(UserRecordFields, SignedLittleEndianAtTheirOffsets) {
  UserRecord user;
  for (size_t i = 0; i < kUserRecordSize; ++i) user.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  user.bytes[128] = 0xFF;
  user.bytes[129] = 0xFF;  // messagesPosted -1
  user.bytes[132] = 0x00;
  user.bytes[133] = 0x80;  // securityLevel -32768
  user.bytes[134] = 0x34;
  user.bytes[135] = 0x12;  // callCount 0x1234
  EXPECT_EQ(MessagesPosted(user), -1);
  EXPECT_EQ(SecurityLevel(user), -32768);
  EXPECT_EQ(CallCount(user), 0x1234);

  UserRecord changed = user;
  SetSecurityLevel(changed, 20);
  Flags(changed)[0] |= 0x01;  // A1: bit 0 of offset 120
  Flags(changed)[3] |= 0x80;  // D8: bit 7 of offset 123
  for (size_t i = 0; i < kUserRecordSize; ++i) {
    if (i == 132) {
      EXPECT_EQ(changed.bytes[i], 20);
    } else if (i == 133) {
      EXPECT_EQ(changed.bytes[i], 0);
    } else if (i == 120) {
      EXPECT_EQ(changed.bytes[i], user.bytes[i] | 0x01);
    } else if (i == 123) {
      EXPECT_EQ(changed.bytes[i], user.bytes[i] | 0x80);
    } else {
      EXPECT_EQ(changed.bytes[i], user.bytes[i]) << "byte " << i;
    }
  }
}

TEST(UserRecordFields, NameAndLastDateTexts) {
  UserRecord user = {};
  std::string name(40, 'n');
  user.bytes[0] = 40;  // more than the 35 a name can have
  for (size_t i = 0; i < name.size(); ++i) user.bytes[1 + i] = 'n';
  user.bytes[110] = 8;
  const char* date = "03-15-91";
  for (int i = 0; i < 8; ++i) user.bytes[111 + i] = static_cast<uint8_t>(date[i]);
  EXPECT_EQ(NameText(user), std::string(35, 'n'));
  EXPECT_EQ(LastDateText(user), "03-15-91");
}

// What the generators write through the setters reads back as the record's
// own fields, cut where the field ends; no byte beyond the field changes.
TEST(UserRecordFields, SettersWriteTheFieldsTheReadersRead) {
  UserRecord user;
  for (size_t i = 0; i < kUserRecordSize; ++i) user.bytes[i] = static_cast<uint8_t>(0xA5 ^ i);
  const UserRecord before = user;
  SetName(user, std::string(40, 'n'));  // five more than a name holds
  SetLastDate(user, "03-15-91 and more");
  SetAttribute(user, 0x10);
  SetMessagesPosted(user, -2);
  SetCallCount(user, 700);
  EXPECT_EQ(NameText(user), std::string(35, 'n'));
  EXPECT_EQ(user.bytes[0], 35);
  EXPECT_EQ(LastDateText(user), "03-15-91");
  EXPECT_EQ(Attribute(user), 0x10);
  EXPECT_EQ(MessagesPosted(user), -2);
  EXPECT_EQ(CallCount(user), 700);
  for (size_t i = 36; i < kLastDateOffset; ++i) {
    EXPECT_EQ(user.bytes[i], before.bytes[i]) << "byte " << i << " after the name";
  }
  EXPECT_EQ(SecurityLevel(user), SecurityLevel(before));
  EXPECT_EQ(std::string(Flags(user), Flags(user) + 4), std::string(Flags(before), Flags(before) + 4));
}

// Three files of `users` records each, every record's bytes its own; a
// companion may hold `short` records fewer, USERS.BBS a few stray bytes more.
struct RecordFiles {
  std::string users, lastRead, usersExt;
};
RecordFiles MakeRecordFiles(size_t users, size_t lastReadShort = 0) {
  RecordFiles files;
  files.users = test::OpaqueBytes(users * kUserRecordSize + 17, 11);
  files.lastRead = test::OpaqueBytes((users - lastReadShort) * kLastReadRecordSize, 12);
  files.usersExt = test::OpaqueBytes(users * kUserExtRecordSize, 13);
  return files;
}

struct OpenBase {
  test::BbsDir dir;
  PosixFileSystem fs;
  UserBaseIn in;
  UserBaseOut out;
  explicit OpenBase(const RecordFiles& files) {
    dir.Write("USERS.BBS", files.users);
    dir.Write("LASTREAD.BBS", files.lastRead);
    dir.Write("USERSXI.BBS", files.usersExt);
    FileStamp stamp;
    EXPECT_TRUE(OpenRegularInput(fs, in.users, dir.PathOf("USERS.BBS"), stamp).ok());
    EXPECT_TRUE(OpenRegularInput(fs, in.lastRead, dir.PathOf("LASTREAD.BBS"), stamp).ok());
    EXPECT_TRUE(OpenRegularInput(fs, in.usersExt, dir.PathOf("USERSXI.BBS"), stamp).ok());
    EXPECT_TRUE(CreateNewFile(fs, out.users.file(), dir.PathOf("USERS.BAK"), FileMode::kWriteBinary).ok());
    EXPECT_TRUE(CreateNewFile(fs, out.lastRead.file(), dir.PathOf("LASTREAD.BAK"), FileMode::kWriteBinary).ok());
    EXPECT_TRUE(CreateNewFile(fs, out.usersExt.file(), dir.PathOf("USERSXI.BAK"), FileMode::kWriteBinary).ok());
  }
};

std::string Bytes(const void* at, size_t size) {
  return std::string(static_cast<const char*>(at), size);
}

// Enough users that records of each size lie across the 64 KiB reads several
// times, each file cut at other places within a record. Every third user is left
// out, every fifth has its record changed where it was read: what is written
// is exactly the kept users' records, changes included.
TEST(UserRecordsInPlace, ReadAcrossEveryBlockAndWrittenBack) {
  const size_t users = 3 * kFileBlockSize / kUserRecordSize + 5;  // past three blocks of USERS.BBS
  const RecordFiles files = MakeRecordFiles(users);
  OpenBase base(files);
  std::string expected[3];
  UserInPlace records;
  size_t read = 0;
  for (; ReadNextUser(base.in, records) == ReadResult::kUser; ++read) {
    ASSERT_LT(read, users);
    ASSERT_EQ(Bytes(records.user, kUserRecordSize), files.users.substr(read * kUserRecordSize, kUserRecordSize))
        << "user " << read;
    ASSERT_EQ(Bytes(records.lastRead, kLastReadRecordSize),
              files.lastRead.substr(read * kLastReadRecordSize, kLastReadRecordSize))
        << "user " << read;
    ASSERT_EQ(Bytes(records.usersExt, kUserExtRecordSize),
              files.usersExt.substr(read * kUserExtRecordSize, kUserExtRecordSize))
        << "user " << read;
    if (read % 5 == 0) SetSecurityLevel(*records.user, static_cast<int16_t>(read));
    if (read % 3 == 0) continue;
    WriteUser(base.out, *records.user, *records.lastRead, *records.usersExt);
    expected[0] += Bytes(records.user, kUserRecordSize);
    expected[1] += Bytes(records.lastRead, kLastReadRecordSize);
    expected[2] += Bytes(records.usersExt, kUserExtRecordSize);
  }
  EXPECT_EQ(read, users);  // the stray bytes after the last whole record are no user
  EXPECT_TRUE(CloseFile(base.out.users.file()).ok());
  EXPECT_TRUE(CloseFile(base.out.lastRead.file()).ok());
  EXPECT_TRUE(CloseFile(base.out.usersExt.file()).ok());
  EXPECT_TRUE(base.dir.Read("USERS.BAK") == expected[0]);
  EXPECT_TRUE(base.dir.Read("LASTREAD.BAK") == expected[1]);
  EXPECT_TRUE(base.dir.Read("USERSXI.BAK") == expected[2]);
  for (size_t user = 0; user < users; user += 5) {
    if (user % 3 == 0) continue;
    const size_t kept = user - user / 3 - 1;  // users 1, 2, 4, 5, 7, ... are kept
    EXPECT_EQ(ReadInt16(reinterpret_cast<const uint8_t*>(expected[0].data()) + kept * kUserRecordSize,
                        kSecurityLevelOffset),
              static_cast<int16_t>(user))
        << "user " << user;
  }
}

TEST(UserRecordsInPlace, ACompanionThatEndsEarlyIsMissingAtItsEnd) {
  const size_t users = kFileBlockSize / kLastReadRecordSize + 3;  // LASTREAD.BBS past one block
  OpenBase base(MakeRecordFiles(users, 2));
  UserInPlace records;
  size_t read = 0;
  ReadResult result;
  while ((result = ReadNextUser(base.in, records)) == ReadResult::kUser) ++read;
  EXPECT_EQ(result, ReadResult::kCompanionMissing);
  EXPECT_EQ(read, users - 2);
}

// Each way of copying a kept user's records, the plain one included
// whatever the processor (each vector one where it can run): every byte of
// each record lands in its room, in order, and not one byte beside it. The
// rooms start at each offset within a vector, as a file's buffer does.
TEST(UserRecordsInPlace, EveryRecordCopyWritesEachRecordWholeAndNothingBeside) {
  UserRecord user;
  LastReadRecord lastRead;
  UserExtRecord usersExt;
  for (size_t i = 0; i < kUserRecordSize; ++i) user.bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 0; i < kLastReadRecordSize; ++i) lastRead.bytes[i] = static_cast<uint8_t>(i * 5 + 2);
  for (size_t i = 0; i < kUserExtRecordSize; ++i) usersExt.bytes[i] = static_cast<uint8_t>(i * 3 + 3);
  EXPECT_TRUE(CanCopyRecords(RecordCopy::kPlain));
  EXPECT_TRUE(CanCopyRecords(RecordCopyInUse()));
  constexpr size_t kMargin = 40;
  for (const RecordCopy how : {RecordCopy::kPlain, RecordCopy::kBy32, RecordCopy::kBy64}) {
    SCOPED_TRACE(how == RecordCopy::kPlain  ? "plain copy"
                 : how == RecordCopy::kBy32 ? "32-byte vector copy"
                                            : "64-byte vector copy");
    if (!CanCopyRecords(how)) {
      EXPECT_NE(RecordCopyInUse(), how) << "in use where it cannot run";
      continue;
    }
    for (size_t offset = 0; offset < 64; ++offset) {
      std::string rooms[3];
      const size_t sizes[3] = {kUserRecordSize, kLastReadRecordSize, kUserExtRecordSize};
      for (int r = 0; r < 3; ++r) rooms[r] = std::string(offset + sizes[r] + kMargin, '\xEE');
      CopyRecords(how, &rooms[0][offset], user, &rooms[1][offset], lastRead, &rooms[2][offset],
                  usersExt);
      const std::string records[3] = {Bytes(user.bytes, kUserRecordSize),
                                      Bytes(lastRead.bytes, kLastReadRecordSize),
                                      Bytes(usersExt.bytes, kUserExtRecordSize)};
      for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE("record " + std::to_string(r) + " at offset " + std::to_string(offset));
        ASSERT_EQ(rooms[r].substr(offset, sizes[r]), records[r]);
        ASSERT_EQ(rooms[r].substr(0, offset), std::string(offset, '\xEE')) << "before it";
        ASSERT_EQ(rooms[r].substr(offset + sizes[r]), std::string(kMargin, '\xEE')) << "after it";
      }
    }
  }
}

TEST(TextPath, SetThenReadBackCutToTheFieldAndTheFile) {
  struct Case {
    size_t size;  // of the CONFIG.RA
    std::string set;
    std::string read;
  };
  const std::vector<Case> cases = {
      {1024, "txt\\", "txt\\"},
      {1024, "", ""},
      {1024, std::string(60, 'p'), std::string(57, 'p')},  // the capacity
      {816, "C:\\RA\\", "C:\\"},                          // the file ends in the field
      {812, "txt\\", ""},                                   // no room for the field at all
  };
  for (const Case& c : cases) {
    std::string bytes(c.size, 'c');
    SetTextPath(reinterpret_cast<uint8_t*>(&bytes[0]), bytes.size(), c.set);
    EXPECT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes.substr(0, 812), std::string(812, 'c'));
    File config;
    test::OpenMemoryFile(config, &bytes, FileMode::kRead);
    EXPECT_EQ(ReadTextPath(config), c.read) << c.size << " " << c.set;
  }
}

TEST(TextPath, ReadFromOffset812WithMissingBytesAsZero) {
  struct Case {
    std::string config;
    std::string textPath;
  };
  std::string body(812, 'c');
  const std::vector<Case> cases = {
      {body + "\x04" + "txt\\" + std::string(60, 'z'), "txt\\"},
      {body + std::string(1, '\0') + "txt\\", ""},
      {body, ""},                         // ends before the field
      {body + "\x0A" + "C:\\R", "C:\\R"},  // field cut short: what is there
      {body + "\x39" + std::string(57, 'p') + "qq", std::string(57, 'p')},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string bytes = c.config;
    File config;
    test::OpenMemoryFile(config, &bytes, FileMode::kRead);
    EXPECT_EQ(ReadTextPath(config), c.textPath) << c.config.size();
  }
}

}  // namespace
}  // namespace qc
