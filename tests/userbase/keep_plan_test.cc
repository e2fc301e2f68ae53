// The plan of a keeping night: where the .BAK generation goes, what the
// pruning removes and leaves, and the refusals, over what the names hold.
#include "userbase/keep_plan.h"

#include <errno.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_system_wrapper.h"
#include "platform/posix_file_system.h"
#include "support/bbs_dir.h"
#include "support/commit_fixture.h"
#include "support/guards.h"

namespace qc {
namespace test {
namespace {

// The machine's file system, but a directory that cannot be written to, or
// a name whose look fails, as a test sets.
class Answering : public FileSystemWrapper {
 public:
  explicit Answering(FileSystem& real) : FileSystemWrapper(real) {}
  Status CanCreateIn(const std::string& dir) override {
    return unwritable.count(dir) ? Status{EACCES} : FileSystemWrapper::CanCreateIn(dir);
  }
  Status LookAtName(const std::string& path, FileStamp& stamp, bool& exists) override {
    if (failing.count(path)) return Status{EIO};
    return FileSystemWrapper::LookAtName(path, stamp, exists);
  }
  std::set<std::string> unwritable;
  std::set<std::string> failing;
};

// A .BAK generation with its record of the night of 2026-12-30, and kept
// generations of this program's for each of `kept` (each a day).
void WriteScene(const BbsDir& dir, const std::vector<std::string>& kept, bool record = true) {
  WriteGeneration(dir, MakeGeneration(2, 20), kBakNames);
  if (record) dir.Write("QCNIGHT.TXT", RecordFor(dir, "", "2026-12-30 03:00:00", 2));
  if (kept.empty()) return;
  dir.MakeSubdir("QCKEPT");
  uint32_t seed = 40;
  for (const std::string& name : kept) {
    const std::string in = "QCKEPT/" + name + "/";
    dir.MakeSubdir(in);
    const Generation files = MakeGeneration(3, seed += 10);
    for (int p = 0; p < 3; ++p) dir.Write(in + kBakNames[p], files.files[p]);
    const std::string night = name.substr(0, 4) + "-" + name.substr(4, 2) + "-" + name.substr(6, 2) + " 03:00:00";
    dir.Write(in + "QCNIGHT.TXT", RecordFor(dir, in, night.c_str(), 3));
  }
}

KeepPlan Planned(FileSystem& fs, int keep, KeepRefusal expected = KeepRefusal::kNone) {
  KeepPlan plan;
  const KeepPlanning planning = PlanKeeping(fs, keep, "2026-12-31 03:00:00", plan);
  EXPECT_EQ(planning.refusal, expected) << planning.failure.name;
  return plan;
}

TEST(KeepPlan, NamesTheGenerationByItsNightAndPrunesThisProgramsOldestBeyondN) {
  BbsDir dir;
  WriteScene(dir, {"20261229", "20261228", "20261227", "20261230"});
  dir.Write("QCKEPT/20261228/NOTES.TXT", "the sysop's\n");  // none of this program's now
  ScopedWorkingDirectory in(dir.path());
  PosixFileSystem fs;
  const KeepPlan plan = Planned(fs, 3);
  EXPECT_TRUE(plan.keeping);
  EXPECT_TRUE(plan.ours);
  EXPECT_TRUE(plan.recordMoves);
  EXPECT_FALSE(plan.makeDir);
  EXPECT_EQ(plan.name, "20261230.1") << "a later night of a day already there";
  // Ours, newest first: 20261230.1 (tonight's), 20261230, 20261229, 20261227.
  EXPECT_EQ(plan.remove, (std::vector<std::string>{"20261227", "20261229"})) << "oldest first";
  ASSERT_EQ(plan.leftAlone.size(), 1u);
  EXPECT_EQ(plan.leftAlone[0].first, "20261228");

  EXPECT_FALSE(Planned(fs, 1).keeping) << "--keep=1 keeps the .BAK generation alone";
  EXPECT_TRUE(Planned(fs, 99).remove.empty());
}

TEST(KeepPlan, PrunesByTheNightOfEachRecordSoAGenerationPutAsideByARestoreIsKeptAsTheNewerOne) {
  BbsDir dir;
  WriteScene(dir, {"20261227", "20261228", "20261229"});
  // What --restore=20261227 leaves: that directory holds the user base that
  // was live at noon on the 29th, with a record of it made then.
  dir.Write("QCKEPT/20261227/QCNIGHT.TXT", RecordFor(dir, "QCKEPT/20261227/", "2026-12-29 12:00:00", 3));
  ScopedWorkingDirectory in(dir.path());
  PosixFileSystem fs;
  const KeepPlan plan = Planned(fs, 3);
  EXPECT_EQ(plan.name, "20261230");
  // By night: 20261230 (tonight's), 20261227 (noon on the 29th), 20261229, 20261228.
  EXPECT_EQ(plan.remove, (std::vector<std::string>{"20261228", "20261229"})) << "oldest first";
  EXPECT_TRUE(plan.leftAlone.empty());
}

TEST(KeepPlan, WithoutARecordOfOursTheGenerationIsTonightsAndNoneOfOurs) {
  BbsDir dir;
  WriteScene(dir, {}, false);
  ScopedWorkingDirectory in(dir.path());
  PosixFileSystem fs;
  const KeepPlan plan = Planned(fs, 2);
  EXPECT_TRUE(plan.keeping);
  EXPECT_TRUE(plan.makeDir);
  EXPECT_FALSE(plan.ours);
  EXPECT_FALSE(plan.recordMoves);
  EXPECT_EQ(plan.name, "20261231");
  ASSERT_EQ(plan.leftAlone.size(), 1u) << "it is never counted or pruned";
  EXPECT_EQ(plan.leftAlone[0].first, "20261231");
}

TEST(KeepPlan, NothingToKeepOrNoNameLeftKeepsNothing) {
  {
    BbsDir dir;  // no .BAK file
    ScopedWorkingDirectory in(dir.path());
    PosixFileSystem fs;
    const KeepPlan plan = Planned(fs, 3);
    EXPECT_FALSE(plan.keeping);
    EXPECT_FALSE(plan.noName);
  }
  BbsDir dir;
  WriteScene(dir, {});
  dir.MakeSubdir("QCKEPT");
  dir.Write("QCKEPT/20261230.999", "not even a directory: its name is taken all the same\n");
  ScopedWorkingDirectory in(dir.path());
  PosixFileSystem fs;
  const KeepPlan plan = Planned(fs, 3);
  EXPECT_FALSE(plan.keeping);
  EXPECT_TRUE(plan.noName);
}

TEST(KeepPlan, AKeptDirectoryThatCannotBeWrittenOrLookedAtIsRefused) {
  BbsDir dir;
  WriteScene(dir, {"20261229"});
  ScopedWorkingDirectory in(dir.path());
  PosixFileSystem posix;
  Answering fs(posix);
  fs.unwritable.insert("QCKEPT/");
  Planned(fs, 3, KeepRefusal::kNotWritable);
  fs.unwritable.clear();
  fs.failing.insert("QCKEPT");
  Planned(fs, 3, KeepRefusal::kFailed);
  fs.failing = {"QCKEPT/20261229/USERS.BAK"};
  Planned(fs, 3, KeepRefusal::kFailed);
  fs.failing.clear();
  EXPECT_TRUE(Planned(fs, 3).keeping);
}

}  // namespace
}  // namespace test
}  // namespace qc
