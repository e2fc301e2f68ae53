/*
 * Tests the text form of a night's facts: the size, record count and modification time of each
 * user base file, the night, and the counts of users. One test writes lines from file stamps and
 * reads them back, one damages a good record in one place at a time, and one compares a file read
 * with its stamp now. Record builds the text around the file lines, so a case needs to state just
 * the part it changes.
 */
#include "userbase/night_facts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qc {
namespace {

// Stands last in what Record returns, so a case can cut the counts off by their length.
const char kCounts[] = "\nread:        2 users\ndeleted:     1 user: 1 for level, 0 for idle days\n";

std::string Record(const std::string& lines) {
  return std::string(kNightRecordHeading) + "\nnight:       2027-01-01 03:00:01\n\n" + lines +
         "\nDeleted users:\nGone                                 killed at level 3\n" + kCounts;
}

// The sizes fit the record counts: 2 * 158 = 316, 2 * 400 = 800 and 2 * 253 = 506. The fractions
// have nine digits, with leading zeros where needed.
const char kLines[] =
    "USERS.BBS: 2 records, 316 bytes, modified 1798772401.123456789\n"
    "LASTREAD.BBS: 2 records, 800 bytes, modified 1798772401.000000001\n"
    "USERSXI.BBS: 2 records, 506 bytes, modified 1798772401.999999999\n";

TEST(NightFacts, StampsOfTheFilesReadBecomeLinesThatReadBack) {
  FileStamp stamps[kPairCount];
  for (int p = 0; p < kPairCount; ++p) {
    // The first file gets 7 bytes beyond two records: 2 * 158 + 7 = 323, which is still 2 records,
    // while the size keeps all 323 bytes.
    stamps[p].size = static_cast<off_t>(2 * kUserBasePairs[p].recordSize + (p == 0 ? 7 : 0));
    stamps[p].mtimeSec = 1798772401;
    // One nanosecond shows that the fraction is padded: it has to be written as .000000001, since
    // .1 would mean a tenth of a second.
    stamps[p].mtimeNsec = p == 1 ? 1 : 999999999;
  }
  const UserBaseRead facts = UserBaseReadFrom(stamps);
  EXPECT_EQ(facts.of[0].records, 2);  // a part record is no record
  EXPECT_EQ(facts.of[0].size, 323);
  NightFacts night;
  ASSERT_TRUE(ParseNightFacts(Record(UserBaseLines(facts)), night));
  const UserBaseRead& read = night.read;
  for (int p = 0; p < kPairCount; ++p) {
    EXPECT_EQ(read.of[p].records, facts.of[p].records);
    EXPECT_EQ(read.of[p].size, facts.of[p].size);
    EXPECT_EQ(read.of[p].mtimeNsec, facts.of[p].mtimeNsec);
    // AsRead also compares the seconds, which the lines above leave out.
    EXPECT_TRUE(AsRead(read.of[p], stamps[p]));
  }
}

// A record that is not one this program wrote, or one changed by hand so
// that a line no longer reads, gives nothing.
TEST(NightFacts, ARecordThatIsNotWhole) {
  struct Case {
    const char* label;
    std::string text;
  };
  const std::string lines = kLines;
  // Each text has one defect. The line cut short loses "9999" and its line end, but Record adds a
  // line feed, so what is refused is a fraction of five digits. The bad "read:" lines come after a
  // good one, which does not make up for them.
  const Case cases[] = {
      {"empty", ""},
      {"another heading", "some night record\n" + lines},
      {"heading not first", "\n" + Record(lines)},
      {"a line missing", Record(lines.substr(0, lines.find("USERSXI")))},
      {"a line cut short", Record(lines.substr(0, lines.size() - 5))},
      {"no line end", Record(lines).substr(0, Record(lines).size() - 1)},
      {"a word changed", Record("USERS.BBS: 2 recs, 316 bytes, modified 1.000000000\n" +
                                lines.substr(lines.find("LASTREAD")))},
      {"something after the time", Record("USERS.BBS: 2 records, 316 bytes, modified 1.000000000 x\n" +
                                          lines.substr(lines.find("LASTREAD")))},
      {"a negative size", Record("USERS.BBS: 2 records, -316 bytes, modified 1.000000000\n" +
                                 lines.substr(lines.find("LASTREAD")))},
      {"no night", std::string(kNightRecordHeading) + "\n" + lines + kCounts},
      {"no count read", Record(lines) + "read:        many users\n"},
      {"count and word run together", Record(lines) + "read:        2usersx\n"},
      {"no counts", Record(lines).substr(0, Record(lines).size() - strlen(kCounts))},
      {"the name not at a line start", Record("x USERS.BBS: 2 records, 316 bytes, modified 1.000000000\n" +
                                              lines.substr(lines.find("LASTREAD")))},
  };
  for (const Case& c : cases) {
    NightFacts night;
    // A refused text must leave the result alone, and 77 is in none of the texts.
    night.usersRead = 77;
    EXPECT_FALSE(ParseNightFacts(c.text, night)) << c.label;
    EXPECT_EQ(night.usersRead, 77) << c.label;  // left as it was
  }
  NightFacts night;
  // The same text without damage is accepted, so the refusals above come from the defects and not
  // from how Record builds it.
  ASSERT_TRUE(ParseNightFacts(Record(kLines), night));
  EXPECT_EQ(night.night, "2027-01-01 03:00:01");
  EXPECT_EQ(night.usersRead, 2);
  EXPECT_EQ(night.deleted, 1);
}

TEST(NightFacts, AFileIsAsReadWhileItsSizeAndModificationTimeAre) {
  ReadFile read;
  read.size = 316;
  read.mtimeSec = 1798772401;
  read.mtimeNsec = 5;
  FileStamp now;
  now.size = 316;
  now.mtimeSec = 1798772401;
  now.mtimeNsec = 5;
  // Kept files are moved by rename, so a comparison that included this time would reject each of
  // them.
  now.ctimeSec = 1900000000;  // renamed since: that changes nothing
  EXPECT_TRUE(AsRead(read, now));
  FileStamp bigger = now;
  bigger.size = 474;
  FileStamp touched = now;
  touched.mtimeNsec = 6;
  FileStamp later = now;
  later.mtimeSec += 1;
  // Each copy differs in one field, and one is enough: 474 bytes is one record more, and the times
  // are off by a nanosecond and by a second.
  for (const FileStamp& changed : {bigger, touched, later}) EXPECT_FALSE(AsRead(read, changed));
}

}  // namespace
}  // namespace qc
