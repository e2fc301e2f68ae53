// One typical run on a fixed small user base: the bulletins and RATIO.LOG
// are compared byte for byte with files kept in tests/data/golden, and the
// rewritten USERS.BBS field by field with what each user must become.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/summary.h"
#include "userbase/records.h"

namespace qc {
namespace test {
namespace {

struct GoldenUser {
  UserFields fields;
  bool kept;
  int16_t levelAfter;
  uint8_t flagCAfter;  // set C holds FlowC5 (bit 4)
  uint8_t flagDAfter;  // set D holds FnorD4 (bit 3)
};

// Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 Log
std::vector<GoldenUser> Users() {
  return {
      // 30 calls, 5 messages: ratio 6.0, over the limit: Llow, FlowC5 on, FnorD4 off.
      {UserCalled("Bjorn Akesson", 3, 25, 30, 5, 0, 0, 0, 0x08), true, 10, 0x10, 0x00},
      // ratio 2.0 = ram - 1: within the limit, no row, Lnor.
      {UserCalled("Chris O'Donnell", 5, 30, 64, 32, 0, 0, 0x10, 0), true, 20, 0x00, 0x08},
      // no message: 1000.0, over the limit, the "No Message" row.
      {UserCalled("Lurking Larry", 4, 20, 140, 0), true, 10, 0x10, 0x00},
      // ratio 1.0 with more calls than ram: Lvip.
      {UserCalled("Ada Quickpost", 0, 20, 11, 11), true, 50, 0x00, 0x08},
      // untouchable (A1): nothing changes, no row, no console line.
      {UserCalled("Sysop", 0, 100, 812, 40, 0, 0x01, 0x10, 0), true, 100, 0x10, 0x00},
      // level 5 = Kil5: deleted.
      {UserCalled("New Caller", 0, 5, 2, 0), false, 0, 0, 0},
      // 45 days idle with Del30: deleted; also below the kill level. (Day
      // numbers count months as 30.56 days, so stay clear of the boundary.)
      {UserCalled("Gone Gus", 45, 3, 9, 1), false, 0, 0, 0},
      // 20 days idle: kept. Ratio 3.0: within the limit, still a bar.
      {UserCalled("Gerda Nilsson", 20, 20, 27, 9), true, 20, 0x00, 0x08},
      // idle but exempt: kept. Ratio 3.4 with ram 2 would be the worked bar; here ram 3.
      {UserCalled("Snowbird", 90, 30, 17, 5, 0x10), true, 10, 0x10, 0x00},
      // 35 characters, with code page 437 letters and a control byte.
      {UserCalled("Zo\x89 Fran\x87oise Dup\x93nt-Lef\x8Avre\x1b" "Xavier", 7, 20, 19, 2), true, 10, 0x10,
       0x00},
      // ratio 0.0: within the limit.
      {UserCalled("Quiet Reader", 2, 20, 0, 4), true, 20, 0x00, 0x08},
  };
}

TEST(GoldenRun, TypicalRunGivesTheKeptBulletinsLogAndUserBase) {
  BbsDir dir;
  std::vector<GoldenUser> users = Users();
  std::vector<std::string> records;
  for (const GoldenUser& user : users) records.push_back(MakeUserRecord(user.fields));
  WriteUserBase(dir, records);
  std::string oldLastRead = dir.Read("LASTREAD.BBS");

  RunResult run = RunBinary(dir, {"Ram3", "Llow10", "Lnor20", "Lvip50", "FnorD4", "FlowC5",
                                  "Del30", "Kil5", "Log"});
  ASSERT_EQ(run.status, 0) << run.out;
  // The dates and times of the summary and the outcome line are the run's
  // own: the kept console text holds a stand-in for them.
  const Summary summary = ParseSummary(run.err);
  ASSERT_TRUE(summary.found) << run.err;
  const OutcomeSeen outcome = ParseOutcome(run.err);
  ASSERT_TRUE(outcome.found) << run.err;
  std::string console = run.err;
  console.replace(console.rfind(outcome.when), outcome.when.size(), "YYYY-MM-DD hh:mm:ss");
  console.replace(console.find(summary.when, summary.start), summary.when.size(),
                  "YYYY-MM-DD hh:mm:ss");

  const std::string golden = std::string(TEST_DATA_DIR) + "/golden/";
  if (getenv("QUILLCOUNT_REGOLD")) {
    for (const char* name : {"quills.asc", "quills.ans", "RATIO.LOG", "console.txt"}) {
      std::string bytes = std::string(name) == "console.txt" ? console : dir.Read(name);
      FILE* out = fopen((golden + name).c_str(), "wb");
      ASSERT_NE(out, nullptr);
      fwrite(bytes.data(), 1, bytes.size(), out);
      fclose(out);
    }
  }
  EXPECT_EQ(dir.Read("quills.asc"), ReadFileBytes(golden + "quills.asc"));
  EXPECT_EQ(dir.Read("quills.ans"), ReadFileBytes(golden + "quills.ans"));
  EXPECT_EQ(dir.Read("RATIO.LOG"), ReadFileBytes(golden + "RATIO.LOG"));
  EXPECT_EQ(console, ReadFileBytes(golden + "console.txt"));

  // The rewritten user base: deleted users gone, every kept record byte for
  // byte as read except its level and the two switched flag bytes.
  std::string newUsers = dir.Read("USERS.BBS");
  std::string newLastRead = dir.Read("LASTREAD.BBS");
  size_t kept = 0;
  for (size_t i = 0; i < users.size(); ++i) {
    if (!users[i].kept) continue;
    SCOPED_TRACE(users[i].fields.name);
    ASSERT_GE(newUsers.size(), (kept + 1) * kUserRecordSize);
    UserFields expected = users[i].fields;
    expected.level = users[i].levelAfter;
    expected.flags[2] = users[i].flagCAfter;
    expected.flags[3] = users[i].flagDAfter;
    EXPECT_EQ(newUsers.substr(kept * kUserRecordSize, kUserRecordSize), MakeUserRecord(expected));
    EXPECT_EQ(newLastRead.substr(kept * kLastReadRecordSize, kLastReadRecordSize),
              oldLastRead.substr(i * kLastReadRecordSize, kLastReadRecordSize));
    ++kept;
  }
  EXPECT_EQ(newUsers.size(), kept * kUserRecordSize);
  EXPECT_EQ(newLastRead.size(), kept * kLastReadRecordSize);
  EXPECT_EQ(dir.Read("USERSXI.BBS").size(), kept * kUserExtRecordSize);
}

}  // namespace
}  // namespace test
}  // namespace qc
