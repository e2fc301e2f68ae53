// The record a restore leaves in a kept generation's directory: a night
// record in form, whose quote gives back the record it replaced byte for
// byte, whatever that record holds.
#include "report/set_aside_record.h"

#include <string>

#include <gtest/gtest.h>

#include "userbase/night_facts.h"

namespace qc {
namespace {

UserBaseRead ReadOf(long users) {
  UserBaseRead read;
  const int64_t sizes[kPairCount] = {158, 400, 253};
  for (int p = 0; p < kPairCount; ++p) read.of[p] = {users, users * sizes[p], 1798850215 + p, 693752433};
  return read;
}

TEST(SetAsideRecord, IsAWholeRecordOfTheLiveFilesAndQuotesAnyTextByteForByte) {
  const std::string night = "quillcount night record\nnight:       2027-01-01 03:00:01\n";
  const std::string quoted[] = {
      night,                                 // a record's lines
      night + "\nDeleted users:\nread:        3 users\n",  // a name like a label, an empty line
      "",                                    // nothing at all
      "no line end at its end",              // a last line with no line end
      "two\n\nempty lines\n\n",
      "| quillcount night record\n|\n|~ x\n",  // lines that look quoted already
      "\r\n\t x \n",
  };
  for (const std::string& before : quoted) {
    SCOPED_TRACE(before);
    const std::string record = SetAsideRecord("2027-01-05 10:00:00", "20270101", ReadOf(17), 17, before);
    NightFacts facts;
    ASSERT_TRUE(ParseNightFacts(record, facts)) << record;
    EXPECT_EQ(facts.night, "2027-01-05 10:00:00");
    EXPECT_EQ(facts.usersRead, 17);
    EXPECT_EQ(facts.deleted, 0);
    for (int p = 0; p < kPairCount; ++p) {
      EXPECT_EQ(facts.read.of[p].size, ReadOf(17).of[p].size);
      EXPECT_EQ(facts.read.of[p].mtimeSec, ReadOf(17).of[p].mtimeSec);
    }
    std::string back;
    ASSERT_TRUE(QuotedRecord(record, back));
    EXPECT_EQ(back, before);
  }
}

// Quoted twice (a night between two restores), each quote gives back the
// one inside it.
TEST(SetAsideRecord, AQuoteOfAQuoteUnfoldsOneLevelAtATime) {
  const std::string first = "quillcount night record\nnight:       2027-01-01 03:00:01\nread:        21 users\n";
  const std::string second = SetAsideRecord("2027-01-02 10:00:00", "20270101", ReadOf(17), 17, first);
  const std::string third = SetAsideRecord("2027-01-04 10:00:00", "20270101", ReadOf(19), 19, second);
  NightFacts facts;
  ASSERT_TRUE(ParseNightFacts(third, facts));
  EXPECT_EQ(facts.usersRead, 19) << "the outer record's counts, not a quoted one's";
  std::string back, backTwice;
  ASSERT_TRUE(QuotedRecord(third, back));
  EXPECT_EQ(back, second);
  ASSERT_TRUE(QuotedRecord(back, backTwice));
  EXPECT_EQ(backTwice, first);
}

TEST(SetAsideRecord, ANightsRecordOrABrokenQuoteGivesNone) {
  const std::string good = SetAsideRecord("2027-01-05 10:00:00", "20270101", ReadOf(2), 2, "a\nb\n");
  const std::string cases[] = {
      "quillcount night record\nnight:       2027-01-01 03:00:01\n",  // no quote at all
      good + "a line after the quote\n",
      good + "|~ unended\n| then more\n",
      good.substr(0, good.size() - 1),  // its last line cut short
  };
  for (const std::string& record : cases) {
    std::string back = "untouched";
    EXPECT_FALSE(QuotedRecord(record, back)) << record;
    EXPECT_EQ(back, "untouched");
  }
}

}  // namespace
}  // namespace qc
