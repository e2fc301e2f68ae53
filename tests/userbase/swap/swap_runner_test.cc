// The runner of a swap as a state machine: an undo says so in the journal
// before its first rename back, so that a journal kept after it (its
// removal failed) or left by a run killed in the middle of it is never
// stale: the next run finishes that undo, tells the files by what they hold
// now, and goes on as a night, never taking the undo's own renames for a
// write by the BBS.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "platform/pretend_file_system.h"
#include "run/recovery_text.h"
#include "support/bbs_dir.h"
#include "support/commit_fixture.h"
#include "support/fault_file_system.h"
#include "support/guards.h"
#include "userbase/swap/commit.h"
#include "userbase/swap/recovery.h"
#include "userbase/swap/swap_runner.h"

namespace qc {
namespace test {
namespace {

const std::string::size_type npos = std::string::npos;

// The rename of LASTREAD.BBS to MAINT.TMP fails (the second pair, half
// swapped): the swap is undone.
FaultPlan LastReadToTempFails() {
  FaultPlan plan;
  plan.kind = OpKind::kRename;
  plan.pathPart = "LASTREAD.BBS";
  plan.nth = 1;
  return plan;
}

// The journal as the undo left it on the disk.
Journal JournalOnDisk(const BbsDir& dir) {
  Journal journal;
  JournalFault fault;
  EXPECT_TRUE(ParseJournal(dir.Read(kJournalName), journal, fault)) << static_cast<int>(fault.defect);
  return journal;
}

// The next run finds the journal of an undo: it finishes the undo, removes
// the journal and this run's staged files, and says no file was written
// by another program; every name holds what it held before the commit.
// A dry run first foresees it, renaming nothing; both say the undo is
// finished (or would be) on a line of their own and go on.
void ExpectTheNextRunFinishesTheUndo(const BbsDir& dir, const CommitScene& scene) {
  PosixFileSystem fs;
  const std::vector<std::string> names = dir.List();
  const std::string journal = dir.Read(kJournalName);
  {
    PretendFileSystem pretend(fs);
    const RecoveryOutcome foreseen = ForeseeCutShortSwap(pretend);
    const PhaseResult report = ReportRecovery(pretend, foreseen);
    EXPECT_TRUE(foreseen.finishedUndo) << report.message;
    EXPECT_FALSE(report.ends) << report.message;
    EXPECT_EQ(report.message,
              "\nquillcount.journal told of an undo that an earlier run did not see to the end: a\n"
              "real run finishes it, so that every name holds what it held before that run, and\n"
              "runs the night. This dry run renamed nothing and goes on as that night would.\n");
    EXPECT_EQ(dir.List(), names) << "a dry run renames nothing";
    EXPECT_EQ(dir.Read(kJournalName), journal);
  }
  const RecoveryOutcome next = CompleteCutShortSwap(fs);
  const PhaseResult report = ReportRecovery(fs, next);
  EXPECT_EQ(next.result, RecoveryResult::kNone) << report.message;
  EXPECT_TRUE(next.finishedUndo) << report.message;
  EXPECT_EQ(report.status(), 0) << report.message;
  EXPECT_FALSE(report.ends) << report.message;
  EXPECT_EQ(report.message,
            "\nquillcount.journal told of an undo that an earlier run did not see to the end: it\n"
            "is finished, and every name holds what it held before that run.\n");
  EXPECT_TRUE(AsBefore(dir, scene, false));
}

TEST(SwapRunnerUndo, AJournalKeptAfterAnUndoSaysSoAndTheNextRunDoesNotTakeTheUndoForAWrite) {
  BbsDir dir;
  const CommitScene scene = SetUpCommitScene(dir);
  ScopedWorkingDirectory in(dir.path());
  PosixFileSystem posix;
  FaultFileSystem fs(posix, LastReadToTempFails());
  FaultPlan journalStays;
  journalStays.kind = OpKind::kUnlink;
  journalStays.pathPart = kJournalName;
  journalStays.wholeName = true;
  journalStays.nth = 1;
  fs.AlsoFail(journalStays);
  const SwapOutcome outcome = CommitGeneration(fs, SceneCommitPlan());
  EXPECT_EQ(outcome.result, SwapResult::kUndone);
  EXPECT_EQ(outcome.journalEnd, JournalEnd::kKept);
  EXPECT_EQ(outcome.failed.failure.op, Op::kRename);
  EXPECT_EQ(outcome.failed.failure.name, "LASTREAD.BBS");
  EXPECT_EQ(outcome.failed.failure.to, "MAINT.TMP");
  EXPECT_TRUE(ReadGeneration(dir, kUserBaseNames) == scene.live);
  EXPECT_TRUE(ReadGeneration(dir, kBakNames) == scene.backup);
  const Journal kept = JournalOnDisk(dir);
  EXPECT_TRUE(kept.undoing);
  EXPECT_EQ(kept.undoFrom, outcome.failed.at);
  EXPECT_EQ(kept.steps[kept.undoFrom].from, "LASTREAD.BBS");
  ExpectTheNextRunFinishesTheUndo(dir, scene);
}

// Killed before each call of the undo once the journal says it is undoing
// (renames, and their links and unlinks where the file system refuses the
// no-replace flag): the next run finishes the undo from there.
TEST(SwapRunnerUndo, ARunKilledInItsUndoIsUndoneByTheNextRun) {
  for (const bool linkUnlink : {false, true}) {
    bool finished = false;
    for (int kill = 1; !finished && kill < 40; ++kill) {
      SCOPED_TRACE(std::string(linkUnlink ? "link + unlink, " : "") + "killed before call " +
                   std::to_string(kill) + " of the undo");
      BbsDir dir;
      const CommitScene scene = SetUpCommitScene(dir);
      FaultPlan plan;
      plan.refuseNoReplaceFlag = linkUnlink;
      const RunResult run = RunInChild(
          dir,
          [kill](FaultFileSystem& fs) {
            fs.AlsoFail(LastReadToTempFails());
            bool undoing = false;
            int calls = 0;
            fs.OnOperation([&](const Operation& op) {
              if (op.after && op.kind == OpKind::kRename && op.to == kJournalName && op.path != kJournalName) {
                // The journal put in place again: the one of the undo.
                undoing = undoing || ReadFileBytes(kJournalName).find("\nundoing ") != npos;
              }
              const bool call = op.kind == OpKind::kRename || op.kind == OpKind::kLink || op.kind == OpKind::kUnlink;
              if (undoing && !op.after && call && ++calls == kill) raise(SIGKILL);
            });
            return CommitBody(fs);
          },
          plan);
      if (!run.killed) {
        finished = true;  // every call of the undo was a moment to be killed at
        EXPECT_GT(kill, 7) << "the seven renames back";
        continue;
      }
      ScopedWorkingDirectory in(dir.path());
      if (!dir.Exists(kJournalName)) {
        // Killed once the undo was done and its journal removed, among the
        // removals of the staged files (the next run removes what is left).
        EXPECT_TRUE(ReadGeneration(dir, kUserBaseNames) == scene.live);
        EXPECT_TRUE(ReadGeneration(dir, kBakNames) == scene.backup);
        continue;
      }
      EXPECT_TRUE(JournalOnDisk(dir).undoing);
      ExpectTheNextRunFinishesTheUndo(dir, scene);
    }
    EXPECT_TRUE(finished);
  }
}

// Another program writes to two staged files after the undo renamed them
// back (one grown, one rewritten in place with its size and modification
// time kept): the undo removes only the staged files that hold what the
// run wrote, and those two stay with the writes.
TEST(SwapRunnerUndo, RemovesOnlyTheStagedFilesThatHoldWhatTheRunWrote) {
  BbsDir dir;
  const CommitScene scene = SetUpCommitScene(dir);
  ScopedWorkingDirectory in(dir.path());
  PosixFileSystem posix;
  FaultFileSystem fs(posix, LastReadToTempFails());
  std::string grown, rewritten;
  fs.OnOperation([&](const Operation& op) {
    if (op.after || op.kind != OpKind::kUnlink || op.path != kJournalName) return;
    grown = dir.Read("USERS.BAK.qc-new") + "a user another program added";
    dir.Write("USERS.BAK.qc-new", grown);
    rewritten = dir.Read("RATIO.LOG.qc-new");
    rewritten[0] = static_cast<char>(rewritten[0] ^ 1);
    struct stat before;
    ASSERT_EQ(lstat("RATIO.LOG.qc-new", &before), 0);
    dir.Write("RATIO.LOG.qc-new", rewritten);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, "RATIO.LOG.qc-new", times, 0), 0);
  });
  const SwapOutcome outcome = CommitGeneration(fs, SceneCommitPlan());
  EXPECT_EQ(outcome.result, SwapResult::kUndone);
  EXPECT_EQ(outcome.journalEnd, JournalEnd::kNone);
  ASSERT_FALSE(grown.empty());
  EXPECT_EQ(dir.Read("USERS.BAK.qc-new"), grown);
  EXPECT_EQ(dir.Read("RATIO.LOG.qc-new"), rewritten);
  for (const char* ours : {"LASTREAD.BAK.qc-new", "USERSXI.BAK.qc-new", "text/quills.asc.qc-new"}) {
    EXPECT_FALSE(dir.Exists(ours)) << ours;
  }
  EXPECT_TRUE(ReadGeneration(dir, kUserBaseNames) == scene.live);
  EXPECT_TRUE(ReadGeneration(dir, kBakNames) == scene.backup);
}

// The BBS appends to the new USERS.BBS and to LASTREAD.BBS while the commit
// stands before LASTREAD's check: the check stops the swap, and since the
// undo would move back a file the BBS wrote, nothing is moved back at all:
// every name holds what it held when the check stopped, the journal says
// so, and the write is under USERS.BBS.
void AppendBeforeTheSecondPair(const char* point) {
  if (std::string(point) != "before-pair-2") return;
  for (const char* name : {"USERS.BBS", "LASTREAD.BBS"}) {
    const int fd = open(name, O_WRONLY | O_APPEND);
    if (fd < 0 || write(fd, "N", 1) != 1) ADD_FAILURE() << name;
    close(fd);
  }
}

TEST(SwapRunnerUndo, MovesNothingBackWhenAFileItWouldMoveBackWasWritten) {
  BbsDir dir;
  const CommitScene scene = SetUpCommitScene(dir);
  ScopedWorkingDirectory in(dir.path());
  PosixFileSystem posix;
  FaultFileSystem fs(posix);
  fs.SetHook(AppendBeforeTheSecondPair);
  const SwapOutcome outcome = CommitGeneration(fs, SceneCommitPlan());
  EXPECT_EQ(outcome.result, SwapResult::kWrittenByOther);
  EXPECT_EQ(outcome.written, "USERS.BBS");
  EXPECT_EQ(outcome.failed.changed, "LASTREAD.BBS");
  EXPECT_EQ(outcome.journalEnd, JournalEnd::kLeft);
  EXPECT_FALSE(dir.Exists("MAINT.TMP"));
  EXPECT_EQ(dir.Read("USERS.BBS"), scene.staged.files[0] + "N");
  EXPECT_EQ(dir.Read("USERS.BAK"), scene.live.files[0]);
  EXPECT_EQ(dir.Read("USERS.BAK.qc-old"), scene.backup.files[0]);
  EXPECT_EQ(dir.Read("LASTREAD.BBS"), scene.live.files[1] + "N");
  EXPECT_EQ(dir.Read("LASTREAD.BAK"), scene.backup.files[1]);
  EXPECT_FALSE(JournalOnDisk(dir).undoing) << "nothing was renamed back";
}

// A run killed once USERS's pair was swapped, LASTREAD's check passed and
// its old backup was moved out of the way; the BBS then appends to
// LASTREAD.BBS. The next run looks at every live
// file a step still moves before it takes any, also where the killed run's
// check of it passed: it renames nothing forward, and renames back the six
// renames made, so that the write is kept.
TEST(SwapRunnerRecovery, LooksAtEveryLiveFileStillToMoveBeforeAnyStep) {
  BbsDir dir;
  const CommitScene scene = SetUpCommitScene(dir);
  ScopedWorkingDirectory in(dir.path());
  PosixFileSystem posix;
  Journal journal;
  ASSERT_EQ(PlanCommitJournal(posix, SceneCommitPlan(), journal).result, SwapResult::kDone);
  bool inPlace = false;
  ASSERT_TRUE(WriteJournal(posix, journal, inPlace).ok());
  size_t done = 0;
  while (journal.steps[done].pair == 0 || journal.steps[done].to == "LASTREAD.BAK.qc-old" ||
         journal.steps[done].kind == StepKind::kCheck) {
    const JournalStep& step = journal.steps[done++];
    if (step.kind == StepKind::kRename) {
      ASSERT_EQ(rename(step.from.c_str(), step.to.c_str()), 0);
    }
  }
  dir.Write("LASTREAD.BBS", dir.Read("LASTREAD.BBS") + std::string(400, 'N'));
  FaultFileSystem fs(posix);
  std::vector<std::pair<std::string, std::string>> renamed;
  fs.OnOperation([&](const Operation& op) {
    if (op.after && op.ok && op.kind == OpKind::kRename && op.path != kJournalStagingName) {
      renamed.push_back({op.path, op.to});
    }
  });
  const RecoveryOutcome outcome = CompleteCutShortSwap(fs);
  EXPECT_EQ(outcome.result, RecoveryResult::kStepsEnded);
  EXPECT_EQ(outcome.swap.result, SwapResult::kLiveChanged);
  EXPECT_EQ(outcome.swap.failed.changed, "LASTREAD.BBS");
  EXPECT_EQ(outcome.swap.failed.at, done) << "stopped before the first step it would take";
  ASSERT_EQ(renamed.size(), 6u);
  for (size_t i = 0, at = done; i < renamed.size(); ++i) {
    while (journal.steps[at - 1].kind == StepKind::kCheck) --at;
    const JournalStep& step = journal.steps[--at];
    EXPECT_EQ(renamed[i].first, step.to) << i;
    EXPECT_EQ(renamed[i].second, step.from) << i;
  }
  CommitScene changed = scene;
  changed.live.files[1] = dir.Read("LASTREAD.BBS");
  EXPECT_TRUE(AsBefore(dir, changed, false));
}

// The runner's invariants are checked in the build the tests run (no
// assert that a release build leaves out): a runner told to start past
// its journal's last step ends the process, saying which state broke.
TEST(SwapRunnerInvariants, AreCheckedInTheBuildTheTestsRun) {
  Journal journal;
  journal.steps = {{StepKind::kSync, -1, ".", ""}};
  journal.commitPoint = 0;
  PosixFileSystem fs;
  EXPECT_DEATH(SwapRunner(fs, journal, SwapActor::kCommit, TrackAtStart(journal, nullptr), 2),
               "swap's state journalled does not hold: the next step within the steps");
}

}  // namespace
}  // namespace test
}  // namespace qc
