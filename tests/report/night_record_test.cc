#include "report/night_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "userbase/night_facts.h"

namespace qc {
namespace {

DeletedUser Gone(const std::string& name, int16_t level, bool forLevel, int32_t days, bool forIdle) {
  DeletedUser user;
  user.name = ShowName(name);
  user.level = level;
  user.forLevel = forLevel;
  user.idleDays = days;
  user.forIdle = forIdle;
  return user;
}

NightRecord Night() {
  NightRecord night;
  night.when = "2027-01-01 03:00:01";
  night.settings = "Ram3 Kil5 Del30 Log";
  night.passedOver = "none";
  night.counts.usersRead = 6;
  night.counts.deleted = 3;
  night.counts.deletedForLevel = 2;
  night.counts.deletedForIdle = 2;
  for (int p = 0; p < kPairCount; ++p) {
    night.read.of[p].records = 6;
    night.read.of[p].size = static_cast<int64_t>(6 * kUserBasePairs[p].recordSize);
    night.read.of[p].mtimeSec = 1798772401 + p;
    night.read.of[p].mtimeNsec = 5;
  }
  night.deleted = {Gone("Low One", 3, true, 0, false), Gone("Idle One", 20, false, 61, true),
                   Gone("Both Ways", 1, true, 1, true)};
  return night;
}

TEST(NightRecord, SaysWhenTheSettingsTheCountsAndEveryDeletedUserAndWhy) {
  EXPECT_EQ(NightRecordText(Night()),
            "quillcount night record\n"
            "night:       2027-01-01 03:00:01\n"
            "settings:    Ram3 Kil5 Del30 Log\n"
            "passed over: none\n"
            "read:        6 users\n"
            "kept:        3 users\n"
            "deleted:     3 users: 2 for level, 2 for idle days\n"
            "\n"
            "The user base as read:\n"
            "USERS.BBS: 6 records, 948 bytes, modified 1798772401.000000005\n"
            "LASTREAD.BBS: 6 records, 2400 bytes, modified 1798772402.000000005\n"
            "USERSXI.BBS: 6 records, 1518 bytes, modified 1798772403.000000005\n"
            "\n"
            "Deleted users:\n"
            "Low One                              killed at level 3\n"
            "Idle One                             idle 61 days\n"
            "Both Ways                            killed at level 1, idle 1 day\n");
}

// Names and passed-over words come from callers and the command line: no
// control byte reaches the sysop's terminal; code page 437 letters stay as
// the bulletins have them.
TEST(NightRecord, ControlBytesOfNamesAndWordsAreShownAsQuestionMarks) {
  NightRecord night = Night();
  night.passedOver = "X\x1b[2J (not an option word)";
  night.deleted = {Gone("Evil\x1b[31m\x07Name\x7f", 3, true, 0, false),
                   Gone("Zo\x89 Fran\x87oise", 3, true, 0, false)};
  const std::string text = NightRecordText(night);
  EXPECT_NE(text.find("passed over: X?[2J (not an option word)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nEvil?[31m?Name?  "), std::string::npos) << text;
  EXPECT_NE(text.find("\nZo\x89 Fran\x87oise  "), std::string::npos) << text;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7f)) << static_cast<int>(byte);
  }
}

TEST(NightRecord, ANightThatDeletedNobodySaysSo) {
  NightRecord night = Night();
  night.counts.usersRead = 1;
  night.counts.deleted = night.counts.deletedForLevel = night.counts.deletedForIdle = 0;
  night.deleted.clear();
  const std::string text = NightRecordText(night);
  EXPECT_NE(text.find("read:        1 user\nkept:        1 user\ndeleted:     0 users: 0 for level"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.size() - 21), "\nDeleted users:\nnone\n");
}

// What a later run reads back of the record reads back as written: by the
// user base lines it tells whether a generation is still the one the night
// read.
TEST(NightRecord, ItsFactsReadBack) {
  const NightRecord night = Night();
  NightFacts facts;
  ASSERT_TRUE(ParseNightFacts(NightRecordText(night), facts));
  EXPECT_EQ(facts.night, "2027-01-01 03:00:01");
  EXPECT_EQ(facts.usersRead, 6);
  EXPECT_EQ(facts.deleted, 3);
  const UserBaseRead& read = facts.read;
  for (int p = 0; p < kPairCount; ++p) {
    EXPECT_EQ(read.of[p].records, 6);
    EXPECT_EQ(read.of[p].size, night.read.of[p].size);
    EXPECT_EQ(read.of[p].mtimeSec, night.read.of[p].mtimeSec);
    EXPECT_EQ(read.of[p].mtimeNsec, 5);
  }
}

// A user may call itself anything: a name that looks like a user base line
// comes after the real ones and changes nothing read back.
TEST(NightRecord, ANameLikeAUserBaseLineIsNotReadBackAsOne) {
  NightRecord night = Night();
  night.deleted = {Gone("USERS.BBS: 1 records, 158 by", 3, true, 0, false)};
  NightFacts facts;
  ASSERT_TRUE(ParseNightFacts(NightRecordText(night), facts));
  EXPECT_EQ(facts.read.of[0].records, 6);
  EXPECT_EQ(facts.read.of[0].size, 948);
}

}  // namespace
}  // namespace qc
