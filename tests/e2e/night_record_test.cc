// The night's record as the sysop finds it beside the live user base: the
// users it names are exactly those the night deleted, its counts are the
// summary's, its user base lines are the files now under the .BAK names,
// and a night that does not swap leaves the previous record as it was.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/deletions.h"
#include "support/dir_state.h"
#include "support/summary.h"
#include "userbase/night_facts.h"

namespace qc {
namespace test {
namespace {

const std::vector<std::string> kRules = {"Ram3", "Llow10", "Lnor20", "Del30", "Kil5", "Log"};

TEST(NightRecordOnDisk, NamesExactlyTheUsersTheNightDeletedAndMatchesTheBackups) {
  BbsDir dir;
  const RunResult made = RunProgram({SAMPLE_GENERATOR, dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  const RunResult run = RunBinary(dir, kRules);
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string record = dir.Read(kNightRecordName);
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.find('\r'), std::string::npos) << "LF line ends";

  const Deletions logged = DeletionsInTheLog(dir.Read("RATIO.LOG"));
  ASSERT_GE(logged.size(), 3u) << "the sample deletes users for both reasons";
  EXPECT_EQ(DeletionsInTheRecord(record), logged) << record;

  const Summary summary = ParseSummary(run.err);
  ASSERT_TRUE(summary.found) << run.err;
  EXPECT_EQ(Field(record, "night"), summary.when);
  EXPECT_EQ(Field(record, "settings"), summary.settings);
  const auto users = [](long count) { return std::to_string(count) + (count == 1 ? " user" : " users"); };
  EXPECT_EQ(Field(record, "read"), users(summary.counts.at("users read")));
  EXPECT_EQ(Field(record, "kept"), users(summary.counts.at("users kept")));
  EXPECT_EQ(Field(record, "deleted"),
            users(summary.counts.at("deleted in all")) + ": " +
                std::to_string(summary.counts.at("deleted for level")) + " for level, " +
                std::to_string(summary.counts.at("deleted for idle days")) + " for idle days");

  // The files the night read are the .BAK generation now, as the record
  // says them.
  NightFacts facts;
  ASSERT_TRUE(ParseNightFacts(record, facts)) << record;
  const UserBaseRead& read = facts.read;
  for (int p = 0; p < 3; ++p) {
    struct stat st;
    ASSERT_EQ(stat(dir.PathOf(kBakNames[p]).c_str(), &st), 0);
    FileStamp now;
    now.size = st.st_size;
    now.mtimeSec = st.st_mtim.tv_sec;
    now.mtimeNsec = st.st_mtim.tv_nsec;
    EXPECT_TRUE(AsRead(read.of[p], now)) << kBakNames[p];
    EXPECT_EQ(read.of[p].records, summary.counts.at("users read")) << kBakNames[p];
  }
}

// Without Log too: the last night's deletions are on disk whatever the flags.
TEST(NightRecordOnDisk, IsWrittenWithoutLog) {
  BbsDir dir;
  WriteUserBase(dir, {MakeUserRecord(UserCalled("Low One", 0, 3, 5, 5)),
                      MakeUserRecord(UserCalled("Stays", 0, 20, 5, 5))});
  const RunResult run = RunBinary(dir, {"Kil5"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_FALSE(dir.Exists("RATIO.LOG"));
  const std::string record = dir.Read(kNightRecordName);
  EXPECT_EQ(DeletionsInTheRecord(record), (Deletions{{"Low One", "level"}})) << record;
  EXPECT_NE(record.find("\nLow One" + std::string(30, ' ') + "killed at level 3\n"), std::string::npos)
      << record;
}

struct StopCase {
  const char* label;
  void (*setup)(const BbsDir& dir);
  std::vector<std::string> more;
  int status;
};

// A night that does not swap, for whatever reason, leaves last night's
// record byte for byte, and no staged one.
TEST(NightRecordOnDisk, ANightThatDoesNotSwapLeavesThePreviousRecord) {
  auto none = [](const BbsDir&) {};
  const StopCase cases[] = {
      {"dry run", none, {"--dry-run"}, 0},
      {"guard", none, {"--max-delete=0"}, 1},
      {"RATIO.LOG a directory", [](const BbsDir& dir) { dir.MakeSubdir("RATIO.LOG"); }, {}, 1},
      {"MAINT.TMP present", [](const BbsDir& dir) { dir.Write("MAINT.TMP", "x"); }, {}, 255},
      {"companion short",
       [](const BbsDir& dir) {
         const std::string ext = dir.Read("USERSXI.BBS");
         dir.Write("USERSXI.BBS", ext.substr(0, ext.size() / 2));
       },
       {},
       1},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir;
    WriteUserBase(dir, {MakeUserRecord(UserCalled("Low One", 0, 3, 5, 5)),
                        MakeUserRecord(UserCalled("Stays", 0, 20, 5, 5))});
    ASSERT_EQ(RunBinary(dir, {"Kil5"}).status, 0);
    const std::string lastNight = dir.Read(kNightRecordName);
    ASSERT_FALSE(lastNight.empty());
    c.setup(dir);
    AgeFiles(dir.path());
    const DirState before = StateOf(dir.path());
    const RunResult run = RunBinary(dir, With({"Kil20", "Log"}, c.more));
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_EQ(dir.Read(kNightRecordName), lastNight);
    ExpectSameState(before, StateOf(dir.path()));
  }
}

// A night killed as its record is about to replace the last one: the next
// run completes that night's swap, record included.
TEST(NightRecordOnDisk, ANightKilledBeforeItsRecordIsInPlaceIsCompletedWithIt) {
  BbsDir dir;
  WriteUserBase(dir, {MakeUserRecord(UserCalled("Low One", 0, 3, 5, 5)),
                      MakeUserRecord(UserCalled("Stays", 0, 20, 5, 5))});
  ASSERT_EQ(RunBinary(dir, {"Kil1"}).status, 0);
  ASSERT_EQ(Field(dir.Read(kNightRecordName), "deleted").substr(0, 7), "0 users");
  FaultPlan plan;
  plan.kind = OpKind::kRename;
  plan.pathPart = std::string(kNightRecordName) + ".qc-new";
  plan.nth = 1;
  plan.kill = true;
  const RunResult killed = RunInChild(dir, {"Kil5"}, plan);
  ASSERT_NE(killed.status, 0) << killed.out;
  EXPECT_EQ(Field(dir.Read(kNightRecordName), "deleted").substr(0, 7), "0 users");

  const RunResult next = RunBinary(dir, {"Kil5"});
  EXPECT_EQ(next.status, 0) << next.out;
  const std::string record = dir.Read(kNightRecordName);
  EXPECT_EQ(DeletionsInTheRecord(record), (Deletions{{"Low One", "level"}})) << record;
  EXPECT_FALSE(dir.Exists(plan.pathPart));
}

// A staged record a killed night left is removed by the next night, which
// puts its own in place.
TEST(NightRecordOnDisk, AStagedRecordLeftBehindIsRemoved) {
  BbsDir dir;
  WriteUserBase(dir, {MakeUserRecord(UserCalled("Stays", 0, 20, 5, 5))});
  const std::string staged = std::string(kNightRecordName) + ".qc-new";
  dir.Write(staged, "half a record");
  const RunResult run = RunBinary(dir, {"Kil5"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Removed " + staged + ", left behind"), std::string::npos) << run.out;
  EXPECT_FALSE(dir.Exists(staged));
  EXPECT_EQ(Field(dir.Read(kNightRecordName), "read"), "1 user");
}

}  // namespace
}  // namespace test
}  // namespace qc
