// What a run that refuses tells the sysop to do by hand: renaming MAINT.TMP
// back only where it holds the records of a pair whose name is missing, in
// lines that fit an 80-column screen; and every input found only in another
// letter case named in one run.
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
