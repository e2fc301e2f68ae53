#include "report/night_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_file.h"
#include "userbase/night_facts.h"

namespace qc {
namespace {

struct Deleted {
  std::string name;
  UserVerdict verdict;
};

Deleted Gone(const std::string& name, int16_t level, bool forLevel, int32_t days, bool forIdle) {
  Deleted user;
  user.name = name;
  user.verdict.levelBefore = level;
  user.verdict.deletedForLevel = forLevel;
  user.verdict.idleDays = days;
  user.verdict.deletedForIdle = forIdle;
  return user;
}

NightHead Head() {
  NightHead head;
  head.when = "2027-01-01 03:00:01";
  head.settings = "Ram3 Kil5 Del30 Log";
  head.passedOver = "none";
  for (int p = 0; p < kPairCount; ++p) {
    head.read.of[p].records = 6;
    head.read.of[p].size = static_cast<int64_t>(6 * kUserBasePairs[p].recordSize);
    head.read.of[p].mtimeSec = 1798772401 + p;
    head.read.of[p].mtimeNsec = 5;
  }
  return head;
}

RunCounts Counts(long read, long deleted, long forLevel, long forIdle) {
  RunCounts counts;
  counts.usersRead = read;
  counts.deleted = deleted;
  counts.deletedForLevel = forLevel;
  counts.deletedForIdle = forIdle;
  return counts;
}

// The record as a night writes it: the head, a line as each user is
// deleted, the tail; in binary mode, so LF stays LF.
std::string Written(const NightHead& head, const std::vector<Deleted>& deleted, const RunCounts& counts) {
  std::string bytes;
  File record;
  test::OpenMemoryFile(record, &bytes, FileMode::kWriteBinary);
  EXPECT_TRUE(WriteText(record, NightRecordHead(head)).ok());
  for (const Deleted& user : deleted) WriteDeletedUser(record, ShowName(user.name), user.verdict);
  EXPECT_TRUE(WriteText(record, NightRecordTail(counts)).ok());
  EXPECT_TRUE(CloseFile(record).ok());
  return bytes;
}

const std::vector<Deleted> kThree = {Gone("Low One", 3, true, 0, false), Gone("Idle One", 20, false, 61, true),
                                     Gone("Both Ways", 1, true, 1, true)};

TEST(NightRecord, SaysWhenTheSettingsTheUserBaseEveryDeletedUserAndWhyAndTheCounts) {
  EXPECT_EQ(Written(Head(), kThree, Counts(6, 3, 2, 2)),
            "quillcount night record\n"
            "night:       2027-01-01 03:00:01\n"
            "settings:    Ram3 Kil5 Del30 Log\n"
            "passed over: none\n"
            "\n"
            "The user base as read:\n"
            "USERS.BBS: 6 records, 948 bytes, modified 1798772401.000000005\n"
            "LASTREAD.BBS: 6 records, 2400 bytes, modified 1798772402.000000005\n"
            "USERSXI.BBS: 6 records, 1518 bytes, modified 1798772403.000000005\n"
            "\n"
            "Deleted users:\n"
            "Low One                              killed at level 3\n"
            "Idle One                             idle 61 days\n"
            "Both Ways                            killed at level 1, idle 1 day\n"
            "\n"
            "read:        6 users\n"
            "kept:        3 users\n"
            "deleted:     3 users: 2 for level, 2 for idle days\n");
}

// Levels and days as the record's fields hold them: negative, and the
// widest a name and a number take.
TEST(NightRecord, WidestNamesAndNumbersKeepTheirLine) {
  const std::string longest(35, 'N');
  const std::string text = Written(Head(), {Gone(longest, -32768, true, -2147483647 - 1, true)}, Counts(1, 1, 1, 1));
  EXPECT_NE(text.find("\n" + longest + "  killed at level -32768, idle -2147483648 days\n\nread:"),
            std::string::npos)
      << text;
}

// Names and passed-over words come from callers and the command line: no
// control byte reaches the sysop's terminal; code page 437 letters stay as
// the bulletins have them.
TEST(NightRecord, ControlBytesOfNamesAndWordsAreShownAsQuestionMarks) {
  NightHead head = Head();
  head.passedOver = "X\x1b[2J (not an option word)";
  const std::string text = Written(head, {Gone("Evil\x1b[31m\x07Name\x7f", 3, true, 0, false),
                                          Gone("Zo\x89 Fran\x87oise", 3, true, 0, false)},
                                   Counts(2, 2, 2, 0));
  EXPECT_NE(text.find("passed over: X?[2J (not an option word)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nEvil?[31m?Name?  "), std::string::npos) << text;
  EXPECT_NE(text.find("\nZo\x89 Fran\x87oise  "), std::string::npos) << text;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7f)) << static_cast<int>(byte);
  }
}

TEST(NightRecord, ANightThatDeletedNobodySaysSo) {
  const std::string text = Written(Head(), {}, Counts(1, 0, 0, 0));
  EXPECT_NE(text.find("\nDeleted users:\nnone\n\nread:        1 user\nkept:        1 user\n"
                      "deleted:     0 users: 0 for level, 0 for idle days\n"),
            std::string::npos)
      << text;
}

// What a later run reads back of the record reads back as written: by the
// user base lines it tells whether a generation is still the one the night
// read.
TEST(NightRecord, ItsFactsReadBack) {
  const NightHead head = Head();
  NightFacts facts;
  ASSERT_TRUE(ParseNightFacts(Written(head, kThree, Counts(6, 3, 2, 2)), facts));
  EXPECT_EQ(facts.night, "2027-01-01 03:00:01");
  EXPECT_EQ(facts.usersRead, 6);
  EXPECT_EQ(facts.deleted, 3);
  for (int p = 0; p < kPairCount; ++p) {
    EXPECT_EQ(facts.read.of[p].records, 6);
    EXPECT_EQ(facts.read.of[p].size, head.read.of[p].size);
    EXPECT_EQ(facts.read.of[p].mtimeSec, head.read.of[p].mtimeSec);
    EXPECT_EQ(facts.read.of[p].mtimeNsec, 5);
  }
}

// A user may call itself anything: names that look like the record's own
// lines change nothing read back.
TEST(NightRecord, NamesLikeTheRecordsOwnLinesAreNotReadBackAsThem) {
  NightFacts facts;
  ASSERT_TRUE(ParseNightFacts(Written(Head(),
                                      {Gone("USERS.BBS: 1 records, 158 bytes", 3, true, 0, false),
                                       Gone("read:        1 user", 3, true, 0, false),
                                       Gone("night:       1999-01-01", 3, true, 0, false)},
                                      Counts(6, 3, 3, 0)),
                              facts));
  EXPECT_EQ(facts.read.of[0].records, 6);
  EXPECT_EQ(facts.read.of[0].size, 948);
  EXPECT_EQ(facts.usersRead, 6);
  EXPECT_EQ(facts.night, "2027-01-01 03:00:01");
}

}  // namespace
}  // namespace qc
