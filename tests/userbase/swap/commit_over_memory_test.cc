// The commit and its recovery over the memory file system, in this
// process: stopped (killed, or the power cut) before every call of a
// commit, and before every call of the recovery that follows such a cut,
// then the next run's recovery over what is left; every call failed in
// turn, then the next run. After each the disk holds one whole generation
// under the live names and the other under the .BAK names, every record
// once, and what the outcome says of the journal is what the disk holds.
#include <errno.h>

#include <string>

#include <gtest/gtest.h>

#include "support/memory_scene.h"
#include "userbase/swap/commit.h"

namespace qc {
namespace test {
namespace {

const std::string::size_type npos = std::string::npos;

// The calls of a commit of the scene when nothing fails.
long CallsOfACommit(bool linkUnlink) {
  MemoryFileSystem fs(kMemoryBbs);
  PutCommitScene(fs);
  const CommitPlan plan = SceneCommitPlan(fs);
  fs.SetPlan(FailAt(0, 0, linkUnlink));
  EXPECT_EQ(CommitGeneration(fs, plan).result, SwapResult::kDone);
  return fs.Counted();
}

// The commit of the scene, stopped or failed as `plan` says.
SwapOutcome CommitUnder(MemoryFileSystem& fs, const FaultPlan& plan, CommitScene& scene) {
  scene = PutCommitScene(fs);
  const CommitPlan commit = SceneCommitPlan(fs);
  fs.SetPlan(plan);
  return CommitGeneration(fs, commit);
}

// The recovery after a stop: a journal found is whole and its swap is
// completed (the run stops there, status 0); without one nothing was begun
// or all was done.
void ExpectTheNextRunCompletes(const NextRun& next, const MemoryFileSystem& fs, const CommitScene& scene) {
  EXPECT_EQ(next.report.status(), 0) << next.report.message;
  EXPECT_EQ(next.report.message.find("cannot be used"), npos) << next.report.message;
  if (next.journalFound) {
    EXPECT_EQ(next.outcome.result, RecoveryResult::kCompleted) << next.report.message;
    EXPECT_TRUE(next.report.ends) << next.report.message;
    EXPECT_TRUE(CommitDone(fs, scene)) << next.report.message;
  } else {
    EXPECT_EQ(next.outcome.result, RecoveryResult::kNone);
    if (!CommitDone(fs, scene)) {
      EXPECT_TRUE(CommitNotDone(fs, scene, true));
    }
  }
}

class CommitOverMemory : public testing::TestWithParam<bool> {};  // true: link + unlink

TEST_P(CommitOverMemory, StoppedBeforeEveryCallTheNextRunCompletesOrFindsNothingBegun) {
  const bool linkUnlink = GetParam();
  const long calls = CallsOfACommit(linkUnlink);
  ASSERT_GT(calls, 40);
  for (const bool powerCut : {false, true}) {
    int completed = 0, notBegun = 0;
    for (long n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(powerCut ? "power cut" : "killed") + " before call " + std::to_string(n) +
                   " of " + std::to_string(calls));
      MemoryFileSystem fs(kMemoryBbs);
      CommitScene scene;
      CommitUnder(fs, StopAt(n, powerCut, linkUnlink), scene);
      ASSERT_TRUE(fs.Stopped());
      const NextRun next = RecoverNext(fs, linkUnlink);
      ExpectTheNextRunCompletes(next, fs, scene);
      if (next.journalFound) ++completed;
      else if (CommitNotDone(fs, scene, true)) ++notBegun;
    }
    EXPECT_GT(completed, 20);
    EXPECT_GT(notBegun, 0);
  }
}

// A commit that said it was done stays done through a power cut.
TEST_P(CommitOverMemory, APowerCutAfterADoneCommitLosesNothingOfIt) {
  MemoryFileSystem fs(kMemoryBbs);
  CommitScene scene;
  EXPECT_EQ(CommitUnder(fs, FailAt(0, 0, GetParam()), scene).result, SwapResult::kDone);
  fs.CutPower();
  EXPECT_TRUE(CommitDone(fs, scene));
}

// The power cut again, before every call of the recovery of a commit cut
// short: the run after that completes it.
TEST_P(CommitOverMemory, APowerCutInTheRecoveryIsCompletedByTheRunAfter) {
  const bool linkUnlink = GetParam();
  const long calls = CallsOfACommit(linkUnlink);
  int cuts = 0;
  for (long n = 1; n <= calls; n += 3) {
    for (long m = 1;; ++m) {
      SCOPED_TRACE("power cut before call " + std::to_string(n) + " of the commit, then before call " +
                   std::to_string(m) + " of its recovery");
      MemoryFileSystem fs(kMemoryBbs);
      CommitScene scene;
      CommitUnder(fs, StopAt(n, true, linkUnlink), scene);
      const FaultPlan cut = StopAt(m, true, linkUnlink);
      const NextRun cutShort = RecoverNext(fs, linkUnlink, &cut);
      if (!cutShort.journalFound) break;  // nothing to recover
      if (!fs.Stopped()) {
        ExpectTheNextRunCompletes(cutShort, fs, scene);
        break;
      }
      ++cuts;
      const NextRun after = RecoverNext(fs, linkUnlink);
      // A recovery cut once its journal was removed leaves none.
      EXPECT_TRUE(after.journalFound || CommitDone(fs, scene)) << after.report.message;
      ExpectTheNextRunCompletes(after, fs, scene);
    }
  }
  EXPECT_GT(cuts, 100);
}

// Every call failed in turn: what the outcome says of the journal is on
// the disk, the generation put in place or not as it says, and the next run
// leaves one whole generation under each set of names.
TEST_P(CommitOverMemory, EveryCallFailedInTurnTheOutcomeIsWhatTheDiskHolds) {
  const bool linkUnlink = GetParam();
  const long calls = CallsOfACommit(linkUnlink);
  int undone = 0, cutShort = 0;
  for (const int error : {EIO, ENOSPC}) {
    for (long n = 1; n <= calls; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " failed with errno " + std::to_string(error));
      MemoryFileSystem fs(kMemoryBbs);
      CommitScene scene;
      const SwapOutcome outcome = CommitUnder(fs, FailAt(n, error, linkUnlink), scene);
      const bool kept = outcome.journalEnd == JournalEnd::kKept || outcome.journalEnd == JournalEnd::kLeft;
      EXPECT_EQ(fs.Has(kJournalName), kept);
      const bool inPlace = outcome.result == SwapResult::kDone || outcome.result == SwapResult::kCutShort;
      EXPECT_TRUE(outcome.result == SwapResult::kDone || outcome.failed.failure.failed() ||
                  outcome.result == SwapResult::kRefused || outcome.result == SwapResult::kJournalNotWritten)
          << "a failed call named";
      if (inPlace) {
        EXPECT_TRUE(HeldUnder(fs, kUserBaseNames) == scene.staged);
        EXPECT_TRUE(HeldUnder(fs, kBakNames) == scene.live);
      } else if (!kept) {
        EXPECT_TRUE(CommitNotDone(fs, scene, !outcome.notRemoved.empty()));
      }
      if (outcome.result == SwapResult::kCutShort) ++cutShort;
      if (outcome.result == SwapResult::kUndone) ++undone;
      const NextRun next = RecoverNext(fs, linkUnlink);
      EXPECT_EQ(next.report.status(), 0) << next.report.message;
      if (inPlace) EXPECT_TRUE(CommitDone(fs, scene)) << next.report.message;
      else EXPECT_TRUE(CommitNotDone(fs, scene, !outcome.notRemoved.empty())) << next.report.message;
    }
  }
  EXPECT_GT(undone, 20);
  EXPECT_GT(cutShort, 0);
}

std::string RenameWay(const testing::TestParamInfo<bool>& way) {
  return way.param ? "LinkUnlink" : "Renameat2";
}

INSTANTIATE_TEST_SUITE_P(RenameWays, CommitOverMemory, testing::Values(false, true), RenameWay);

}  // namespace
}  // namespace test
}  // namespace qc
