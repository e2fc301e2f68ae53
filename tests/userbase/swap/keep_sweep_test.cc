// A commit that keeps the generation it drops (--keep=N): every file
// operation of it killed in turn, failed in turn and power-cut in turn, with
// renameat2 and with the link + unlink way forced. After each, once the next
// run's recovery has run, every generation is whole under its name or not
// there at all as the journal says: the new one live, the live one under the
// .BAK names, the old .BAK one kept with its record under its night's name,
// the oldest pruned; none lost, none kept twice, nothing else touched.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "platform/screen.h"
#include "run/swap_text.h"
#include "support/bbs_dir.h"
#include "support/commit_fixture.h"
#include "userbase/generations.h"
#include "userbase/keep_plan.h"
#include "userbase/night_facts.h"
#include "userbase/pairs.h"
#include "userbase/swap/journal.h"
#include "userbase/swap/recovery.h"

namespace qc {
namespace test {
namespace {

const std::string::size_type npos = std::string::npos;
const char* const kGenerationFileNames[3] = {"USERS.BAK", "LASTREAD.BAK", "USERSXI.BAK"};

struct KeptGen {
  const char* name;
  Generation files;
  std::string record;
};

// The commit scene with this night's record staged and, where `withKept`,
// the .BAK generation's record beside it and two generations kept already,
// the older of which a night keeping three prunes; else no record (as an
// earlier version leaves it) and no QCKEPT.
struct KeepScene {
  CommitScene commit;
  std::string oldRecord;
  std::string newRecord;
  std::vector<KeptGen> kept;
};

KeepScene SetUpKeepScene(const BbsDir& dir, bool withKept) {
  KeepScene scene;
  scene.commit = SetUpCommitScene(dir);
  scene.newRecord = "this night's record\n";
  dir.Write(StagedNameOf(kNightRecordName), scene.newRecord);
  if (!withKept) return scene;
  scene.oldRecord = RecordFor(dir, "", "2026-12-30 03:00:00", 2);
  dir.Write(kNightRecordName, scene.oldRecord);
  dir.MakeSubdir(kKeptGenerationsDir);
  const char* names[] = {"20261229", "20261228"};
  for (int i = 0; i < 2; ++i) {
    const std::string in = std::string(kKeptGenerationsDir) + "/" + names[i] + "/";
    dir.MakeSubdir(in);
    KeptGen gen{names[i], MakeGeneration(2 + i, static_cast<uint32_t>(40 + 10 * i)), ""};
    for (int p = 0; p < 3; ++p) dir.Write(in + kGenerationFileNames[p], gen.files.files[p]);
    gen.record = RecordFor(dir, in, i == 0 ? "2026-12-29 03:00:00" : "2026-12-28 03:00:00", 2 + i);
    dir.Write(in + kNightRecordName, gen.record);
    scene.kept.push_back(gen);
  }
  return scene;
}

int KeepingCommitBody(FaultFileSystem& fs) {
  CommitPlan plan = SceneCommitPlan();
  plan.reports.push_back({StagedNameOf(kNightRecordName), kNightRecordName, SumOfFile(StagedNameOf(kNightRecordName))});
  const KeepPlanning planning = PlanKeeping(fs, 3, "2026-12-31 03:00:00", plan.keep);
  if (planning.refusal != KeepRefusal::kNone || !plan.keep.keeping) {
    StdoutWrite("[not planned]");
    return 99;
  }
  const PhaseResult outcome = ReportSwap(fs, CommitGeneration(fs, plan));
  StdoutWrite(outcome.message);
  return outcome.status();
}

std::vector<std::string> KeptNamesIn(const BbsDir& dir) {
  std::vector<std::string> names;
  if (!dir.Exists(kKeptGenerationsDir)) return names;
  if (!PosixFileSystem().ListNames(dir.PathOf(kKeptGenerationsDir), names).ok()) ADD_FAILURE() << "list";
  std::sort(names.begin(), names.end());
  return names;
}

testing::AssertionResult KeptAs(const BbsDir& dir, const std::string& name, const Generation& files,
                                const std::string& record) {
  const std::string in = std::string(kKeptGenerationsDir) + "/" + name + "/";
  std::vector<std::string> names;
  if (!PosixFileSystem().ListNames(dir.PathOf(in), names).ok()) return testing::AssertionFailure() << name << " missing";
  const size_t held = record.empty() ? 3 : 4;
  if (names.size() != held) return testing::AssertionFailure() << name << " holds " << names.size() << " names";
  for (int p = 0; p < 3; ++p) {
    if (dir.Read(in + kGenerationFileNames[p]) != files.files[p]) {
      return testing::AssertionFailure() << name << "/" << kGenerationFileNames[p] << " is not its generation's";
    }
  }
  if (dir.Read(in + kNightRecordName) != record) return testing::AssertionFailure() << name << "'s record";
  if (record.empty() && dir.Exists(in + kNightRecordName)) return testing::AssertionFailure() << name << " has a record";
  return testing::AssertionSuccess();
}

// Nothing of the keeping done: every name as set up.
testing::AssertionResult NothingKept(const BbsDir& dir, const KeepScene& scene, bool stagedLeft) {
  testing::AssertionResult base = AsBefore(dir, scene.commit, stagedLeft);
  if (!base) return base;
  if (dir.Read(kNightRecordName) != scene.oldRecord || dir.Exists(kNightRecordName) != !scene.oldRecord.empty()) {
    return testing::AssertionFailure() << "the old record";
  }
  std::vector<std::string> expected;
  for (const KeptGen& gen : scene.kept) expected.push_back(gen.name);
  std::sort(expected.begin(), expected.end());
  if (KeptNamesIn(dir) != expected) return testing::AssertionFailure() << "QCKEPT holds other names";
  for (const KeptGen& gen : scene.kept) {
    testing::AssertionResult kept = KeptAs(dir, gen.name, gen.files, gen.record);
    if (!kept) return kept;
  }
  return testing::AssertionSuccess();
}

// All of it done: the night's generation live, the old .BAK one kept as
// 20261230 with its record (without one: as 20261231, tonight), 20261229
// kept still, 20261228 pruned.
testing::AssertionResult AllKept(const BbsDir& dir, const KeepScene& scene) {
  testing::AssertionResult base = AllInPlace(dir, scene.commit);
  if (!base) return base;
  if (dir.Read(kNightRecordName) != scene.newRecord) return testing::AssertionFailure() << "the new record";
  if (dir.Exists(StagedNameOf(kNightRecordName))) return testing::AssertionFailure() << "the staged record is left";
  const std::string tonight = scene.kept.empty() ? "20261231" : "20261230";
  std::vector<std::string> expected = {tonight};
  if (!scene.kept.empty()) expected.insert(expected.begin(), "20261229");
  if (KeptNamesIn(dir) != expected) return testing::AssertionFailure() << "QCKEPT does not hold " << expected.size() << " names";
  testing::AssertionResult kept = KeptAs(dir, tonight, scene.commit.backup, scene.oldRecord);
  if (!kept) return kept;
  if (!scene.kept.empty()) return KeptAs(dir, scene.kept[0].name, scene.kept[0].files, scene.kept[0].record);
  return testing::AssertionSuccess();
}

FaultPlan Plan(long nth, bool fallback) {
  FaultPlan plan;
  plan.nth = nth;
  plan.refuseNoReplaceFlag = fallback;
  return plan;
}

struct Way {
  bool fallback;  // link + unlink forced
  bool withKept;  // QCKEPT there with two generations; else made by the night, and no record
};

class KeepSweep : public testing::TestWithParam<Way> {
 protected:
  long Operations() {
    BbsDir dir;
    SetUpKeepScene(dir, GetParam().withKept);
    const RunResult run = RunInChild(
        dir,
        [](FaultFileSystem& fs) {
          const int status = KeepingCommitBody(fs);
          StdoutWrite("[ops " + std::to_string(fs.Counted()) + "]");
          return status;
        },
        Plan(0, GetParam().fallback));
    EXPECT_EQ(run.status, 0) << run.out;
    const size_t at = run.out.rfind("[ops ");
    return at == npos ? 0 : std::stol(run.out.substr(at + 5));
  }
  // The next run's recovery, nothing failing, then the names as it leaves
  // them: a live file left half renamed has its rename taken back and the
  // swap undone (`takenBack` counts those).
  void RecoverAndCheck(const BbsDir& dir, const KeepScene& scene, bool journal, int& completed, int& before,
                       int& takenBack) {
    const bool halfLive = LiveHalfRenamed(dir);
    const RunResult next = RunInChild(dir, RecoverBody, Plan(0, GetParam().fallback));
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(next.out.find("it cannot be used"), npos) << next.out;
    if (halfLive) {
      ++takenBack;
      EXPECT_NE(next.out.find("since cannot be told"), npos) << next.out;
      EXPECT_TRUE(NothingKept(dir, scene, false)) << next.out;
    } else if (journal || !NothingKept(dir, scene, true)) {
      ++completed;
      EXPECT_TRUE(AllKept(dir, scene)) << next.out;
    } else {
      ++before;
    }
  }
};

TEST_P(KeepSweep, KilledAtEveryOperationTheNextRunCompletesOrFindsNothingBegun) {
  const long total = Operations();
  ASSERT_GT(total, 60);
  int completed = 0, before = 0, takenBack = 0;
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE("killed at operation " + std::to_string(n) + " of " + std::to_string(total));
    BbsDir dir;
    const KeepScene scene = SetUpKeepScene(dir, GetParam().withKept);
    FaultPlan plan = Plan(n, GetParam().fallback);
    plan.kill = true;
    const RunResult killed = RunInChild(dir, KeepingCommitBody, plan);
    ASSERT_TRUE(killed.killed) << killed.out;
    RecoverAndCheck(dir, scene, dir.Exists(kJournalName), completed, before, takenBack);
  }
  EXPECT_GT(completed, 30);
  EXPECT_GT(before, 0);
  EXPECT_EQ(takenBack, GetParam().fallback ? kPairCount : 0);
}

TEST_P(KeepSweep, PowerCutAtEveryOperationOrAfterTheCommitLosesNoGeneration) {
  const long total = Operations();
  int completed = 0, before = 0, takenBack = 0;
  for (long n = 1; n <= total + 1; ++n) {
    const bool after = n > total;
    SCOPED_TRACE(after ? std::string("power cut after the commit") : "power cut at operation " + std::to_string(n));
    BbsDir dir;
    const KeepScene scene = SetUpKeepScene(dir, GetParam().withKept);
    FaultPlan plan = Plan(after ? 0 : n, GetParam().fallback);
    plan.powerCut = true;
    const RunResult cut = RunInChild(
        dir,
        [after](FaultFileSystem& fs) {
          const int status = KeepingCommitBody(fs);
          if (after) fs.CutPower();
          return status;
        },
        plan);
    if (after) {
      ASSERT_EQ(cut.status, 0) << cut.out;
      EXPECT_TRUE(AllKept(dir, scene)) << "a commit that said it was done";
      continue;
    }
    ASSERT_TRUE(cut.killed) << cut.out;
    RecoverAndCheck(dir, scene, dir.Exists(kJournalName), completed, before, takenBack);
  }
  EXPECT_GT(completed, 30);
  EXPECT_GT(before, 0);
  EXPECT_EQ(takenBack, 0) << "a power cut drops a link no sync followed";
}

TEST_P(KeepSweep, FailedAtEveryOperationUndoneOrFinishedByTheNextRun) {
  const long total = Operations();
  int unchanged = 0, finishedLater = 0;
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(total) + " failed");
    BbsDir dir;
    const KeepScene scene = SetUpKeepScene(dir, GetParam().withKept);
    const RunResult run = RunInChild(dir, KeepingCommitBody, Plan(n, GetParam().fallback));
    ASSERT_FALSE(run.killed);
    if (run.status == 99) {
      // The plan's own look failed: nothing planned, nothing changed.
      EXPECT_TRUE(NothingKept(dir, scene, true)) << run.out;
      continue;
    }
    EXPECT_NE(run.out.find("Unable to"), npos) << run.out;
    if (run.status == 1 || !dir.Exists(kJournalName)) {
      if (NothingKept(dir, scene, false)) {
        ++unchanged;
        continue;
      }
      EXPECT_TRUE(AllKept(dir, scene)) << "only the last sync failed\n" << run.out;
      continue;
    }
    ++finishedLater;
    EXPECT_EQ(run.status, 255) << run.out;
    const RunResult next = RunInChild(dir, RecoverBody, Plan(0, GetParam().fallback));
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_TRUE(AllKept(dir, scene)) << next.out;
  }
  EXPECT_GT(unchanged, 10);
  EXPECT_GT(finishedLater, 20);
}

// A name another program made in the way of a step after the kill: the
// next run stops there (255, the journal kept), and moves or removes
// nothing of it; the generation on its way stays whole.
TEST(KeepSteps, AnotherProgramsNameInTheWayStopsTheRecoveryWithNothingOfItsMoved) {
  const struct {
    const char* what;
    OpKind kind;
    const char* at;      // the step killed
    const char* theirs;  // what the other program makes there then
  } cases[] = {
      {"the kept generation's name taken", OpKind::kRename, "QCKEPT/20261230.qc-new", "QCKEPT/20261230"},
      {"a file put into a generation being removed", OpKind::kRmdir, "QCKEPT/20261228.qc-old", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BbsDir dir;
    const KeepScene scene = SetUpKeepScene(dir, true);
    FaultPlan plan;
    plan.kind = c.kind;
    plan.pathPart = c.at;
    plan.wholeName = true;
    plan.nth = 1;
    plan.kill = true;
    ASSERT_TRUE(RunInChild(dir, KeepingCommitBody, plan).killed);
    const std::string theirs = *c.theirs ? std::string(c.theirs) : std::string(c.at);
    if (*c.theirs) dir.MakeSubdir(theirs);
    dir.Write(theirs + "/THEIRS.TXT", "another program's\n");
    const RunResult next = RunInChild(dir, RecoverBody, FaultPlan());
    EXPECT_EQ(next.status, 255) << next.out;
    EXPECT_EQ(next.out.find("Unable to remove " + std::string(c.at) + ":"), std::string::npos)
        << "a directory is never taken for a rename half done\n"
        << next.out;
    EXPECT_TRUE(dir.Exists(kJournalName));
    EXPECT_EQ(dir.Read(theirs + "/THEIRS.TXT"), "another program's\n");
    EXPECT_TRUE(ReadGeneration(dir, kUserBaseNames) == scene.commit.staged) << "the night's generation is live";
    if (c.kind == OpKind::kRename) {
      EXPECT_TRUE(KeptAs(dir, "20261230.qc-new", scene.commit.backup, scene.oldRecord)) << next.out;
    } else {
      EXPECT_TRUE(KeptAs(dir, "20261230", scene.commit.backup, scene.oldRecord)) << next.out;
    }
    EXPECT_TRUE(KeptAs(dir, scene.kept[0].name, scene.kept[0].files, scene.kept[0].record));
  }
}

std::string WayName(const testing::TestParamInfo<Way>& way) {
  return std::string(way.param.fallback ? "LinkUnlink" : "Renameat2") + (way.param.withKept ? "Pruning" : "FirstKept");
}

INSTANTIATE_TEST_SUITE_P(Ways, KeepSweep,
                         testing::Values(Way{false, true}, Way{true, true}, Way{false, false}, Way{true, false}),
                         WayName);

}  // namespace
}  // namespace test
}  // namespace qc
