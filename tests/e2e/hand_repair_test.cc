// What a run that refuses tells the sysop to do by hand: renaming MAINT.TMP
// back only where it holds the records of a pair whose name is missing, in
// lines that fit an 80-column screen; and every input found only in another
// letter case named in one run.
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/lines.h"

namespace qc {
namespace test {
namespace {

std::vector<std::string> Users() {
  return {MakeUserRecord(UserCalled("One", 0, 20, 3, 2)),
          MakeUserRecord(UserCalled("Two", 0, 20, 3, 2))};
}

TEST(HandRepair, RenameMaintTmpBackOnlyWhereItHoldsTheRecordsOfAMissingName) {
  const struct {
    const char* label;
    void (*setup)(const BbsDir& dir);
    int status;
    bool renameAdvice;
  } cases[] = {
      {"inconsistent base, no MAINT.TMP",
       [](const BbsDir& d) { d.Write("LASTREAD.BBS", d.Read("LASTREAD.BBS").substr(400)); }, 1,
       false},
      {"an empty MAINT.TMP, a name missing",
       [](const BbsDir& d) {
         d.Write("MAINT.TMP", "");
         d.Remove("USERSXI.BAK");
       },
       255, false},
      {"MAINT.TMP of no pair", [](const BbsDir& d) { d.Write("MAINT.TMP", "left over"); }, 255,
       false},
      {"MAINT.TMP holding LASTREAD.BBS's records",
       [](const BbsDir& d) {
         d.Write("MAINT.TMP", d.Read("LASTREAD.BBS"));
         d.Remove("LASTREAD.BBS");
       },
       255, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir;
    WriteUserBase(dir, Users());
    // Last night's backups beside the live files.
    for (int i = 0; i < 3; ++i) dir.Write(kBakNames[i], dir.Read(kUserBaseNames[i]));
    c.setup(dir);
    const RunResult run = RunBinary(dir, {"Kil5"});
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find("The user base is under these names now:"), std::string::npos)
        << run.out;
    const bool advice = run.out.find("rename MAINT.TMP") != std::string::npos;
    EXPECT_EQ(advice, c.renameAdvice) << run.out;
    EXPECT_NE(run.out.find("Then run again."), std::string::npos) << run.out;
    for (const std::string& line : CrLfLines(run.out)) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
}

// A stray MAINT.TMP beside a whole generation: the advice says what to do
// with MAINT.TMP itself, and once that is done the next run runs.
TEST(HandRepair, FollowingTheAdviceForAStrayMaintTmpLetsTheNextRunRun) {
  BbsDir dir;
  WriteUserBase(dir, Users());
  dir.Write("MAINT.TMP", "left over");
  const RunResult refused = RunBinary(dir, {"Kil5"});
  EXPECT_EQ(refused.status, 255) << refused.out;
  EXPECT_NE(refused.out.find(" MAINT.TMP is no part of the\r\nuser base: see what it holds and "
                             "move it away. Then run again.\r\n"),
            std::string::npos)
      << refused.out;
  dir.Remove("MAINT.TMP");
  const RunResult next = RunBinary(dir, {"Kil5"});
  EXPECT_EQ(next.status, 0) << next.out;
}

// A run killed in its commit, its journal then damaged: the table of names
// lists the .qc-old and .qc-new names too, and doing what it says (the .BAK
// file put back, the journal removed) lets the next run run.
TEST(HandRepair, TheTableOfADamagedJournalListsEveryNameAndItsAdviceWorks) {
  BbsDir dir;
  WriteUserBase(dir, Users());
  ASSERT_EQ(RunBinary(dir, {"Kil5"}).status, 0);  // a .BAK generation
  FaultPlan plan;
  plan.kind = OpKind::kRename;
  plan.pathPart = "USERS.BAK.qc-new";
  plan.nth = 1;
  plan.kill = true;
  ASSERT_TRUE(RunInChild(dir, {"Kil5"}, plan).killed);
  ASSERT_TRUE(dir.Exists("USERS.BAK.qc-old"));
  ASSERT_FALSE(dir.Exists("USERS.BAK"));
  dir.Write("quillcount.journal", dir.Read("quillcount.journal") + "damaged\n");

  const RunResult refused = RunBinary(dir, {"Kil5"});
  EXPECT_EQ(refused.status, 255) << refused.out;
  for (const char* line :
       {"\r\n  USERS.BAK       missing\r\n",
        "\r\n  USERS.BAK.qc-old 2 records, the .BAK file the last run set aside\r\n",
        "\r\n  USERS.BAK.qc-new 2 records, the last run's output\r\n",
        "\r\n  LASTREAD.BAK.qc-new 2 records, the last run's output\r\n",
        "\r\n  USERSXI.BAK.qc-new 2 records, the last run's output\r\n",
        "where a .BAK name is missing, rename its .qc-old file back to\r\nit."}) {
    EXPECT_NE(refused.out.find(line), std::string::npos) << line << "\n" << refused.out;
  }
  for (const std::string& line : CrLfLines(refused.out)) EXPECT_LE(line.size(), 80u) << line;

  ASSERT_EQ(rename(dir.PathOf("USERS.BAK.qc-old").c_str(), dir.PathOf("USERS.BAK").c_str()), 0);
  dir.Remove("quillcount.journal");
  const RunResult next = RunBinary(dir, {"Kil5"});
  EXPECT_EQ(next.status, 0) << next.out;
  for (const std::string& name : dir.List()) {
    EXPECT_EQ(name.find(".qc-"), std::string::npos) << name;
  }
}

TEST(HandRepair, EveryInputInAnotherLetterCaseIsNamedInOneRun) {
  BbsDir dir;
  WriteUserBase(dir, Users());
  for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "CONFIG.RA"}) {
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    dir.Write(lower, dir.Read(name));
    dir.Remove(name);
  }
  const RunResult run = RunBinary(dir, {"Kil5"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("; users.bbs is there, in another letter case.\r\n"
                         "The other files this run reads are also in another letter case:\r\n"
                         "  lastread.bbs for LASTREAD.BBS\r\n"
                         "  config.ra for CONFIG.RA\r\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("usersxi"), std::string::npos) << "USERSXI.BBS is there";
}

}  // namespace
}  // namespace test
}  // namespace qc
