// --restore over the memory file system, in this process: stopped (killed,
// or the power cut) before every call, and every call failed in turn; then
// the next run's recovery. After each one generation is under the live
// names and the other under the .BAK names, exchanged or as they were,
// every record once, and what the outcome says of the journal is what the
// disk holds.
#include <errno.h>

#include <string>

#include <gtest/gtest.h>

#include "support/memory_scene.h"
#include "userbase/swap/restore.h"

namespace qc {
namespace test {
namespace {

const std::string::size_type npos = std::string::npos;

const Generation kLive = MakeGeneration(3, 10);
const Generation kBackup = MakeGeneration(2, 20);

SwapOutcome RestoreUnder(MemoryFileSystem& fs, const FaultPlan& plan) {
  PutUserBase(fs, kLive, kBackup);
  fs.SetPlan(plan);
  return RestoreGeneration(fs);
}

long CallsOfARestore(bool linkUnlink) {
  MemoryFileSystem fs(kMemoryBbs);
  EXPECT_EQ(RestoreUnder(fs, FailAt(0, 0, linkUnlink)).result, SwapResult::kDone);
  return fs.Counted();
}

testing::AssertionResult Exchanged(const MemoryFileSystem& fs) {
  return WholeGenerations(fs, kBackup, kLive, false);
}

// As they were; the journal's staging file of a run stopped before its
// journal was in place may be left for the next run to remove.
testing::AssertionResult AsTheyWere(const MemoryFileSystem& fs) {
  return WholeGenerations(fs, kLive, kBackup, true);
}

class RestoreOverMemory : public testing::TestWithParam<bool> {};  // true: link + unlink

TEST_P(RestoreOverMemory, StoppedBeforeEveryCallTheNextRunCompletesTheExchangeOrFindsNothingBegun) {
  const bool linkUnlink = GetParam();
  const long calls = CallsOfARestore(linkUnlink);
  ASSERT_GT(calls, 9);
  for (const bool powerCut : {false, true}) {
    int completed = 0, notBegun = 0, takenBack = 0;
    for (long n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(powerCut ? "power cut" : "killed") + " before call " + std::to_string(n) +
                   " of " + std::to_string(calls));
      MemoryFileSystem fs(kMemoryBbs);
      RestoreUnder(fs, StopAt(n, powerCut, linkUnlink));
      ASSERT_TRUE(fs.Stopped());
      const bool halfLive = LiveHalfRenamed(fs);
      const NextRun next = DryRunThenNext(fs, linkUnlink);
      EXPECT_EQ(next.report.status(), 0) << next.report.message;
      EXPECT_EQ(next.report.message.find("cannot be used"), npos) << next.report.message;
      if (halfLive) {
        // A live file left half renamed: its rename taken back, the
        // exchange undone.
        ++takenBack;
        EXPECT_EQ(next.outcome.swap.failed.by, StepStopped::kUntold) << next.report.message;
        EXPECT_TRUE(AsTheyWere(fs)) << next.report.message;
        EXPECT_FALSE(fs.Has(kJournalName)) << next.report.message;
      } else if (next.journalFound) {
        ++completed;
        EXPECT_EQ(next.outcome.result, RecoveryResult::kCompleted) << next.report.message;
        EXPECT_TRUE(Exchanged(fs)) << next.report.message;
      } else if (!Exchanged(fs)) {
        ++notBegun;
        EXPECT_TRUE(AsTheyWere(fs));
      }
    }
    EXPECT_GT(completed, 5);
    EXPECT_GT(notBegun, 0);
    EXPECT_EQ(takenBack, linkUnlink && !powerCut ? kPairCount : 0);
  }
}

TEST_P(RestoreOverMemory, APowerCutAfterADoneRestoreLosesNothingOfIt) {
  MemoryFileSystem fs(kMemoryBbs);
  EXPECT_EQ(RestoreUnder(fs, FailAt(0, 0, GetParam())).result, SwapResult::kDone);
  fs.CutPower();
  EXPECT_TRUE(Exchanged(fs));
}

// The power cut again, before every call of the recovery of a restore cut
// short: the run after that completes the exchange.
TEST_P(RestoreOverMemory, APowerCutInTheRecoveryIsCompletedByTheRunAfter) {
  const bool linkUnlink = GetParam();
  const long calls = CallsOfARestore(linkUnlink);
  int cuts = 0;
  for (long n = 1; n <= calls; ++n) {
    for (long m = 1;; ++m) {
      SCOPED_TRACE("power cut before call " + std::to_string(n) + " of the restore, then before call " +
                   std::to_string(m) + " of its recovery");
      MemoryFileSystem fs(kMemoryBbs);
      RestoreUnder(fs, StopAt(n, true, linkUnlink));
      const FaultPlan cut = StopAt(m, true, linkUnlink);
      const NextRun cutShort = RecoverNext(fs, linkUnlink, &cut);
      if (!cutShort.journalFound) break;
      if (!fs.Stopped()) {
        EXPECT_TRUE(Exchanged(fs)) << cutShort.report.message;
        break;
      }
      ++cuts;
      const NextRun after = RecoverNext(fs, linkUnlink);
      EXPECT_EQ(after.report.status(), 0) << after.report.message;
      EXPECT_TRUE(Exchanged(fs)) << after.report.message;
    }
  }
  EXPECT_GT(cuts, 20);
}

TEST_P(RestoreOverMemory, EveryCallFailedInTurnTheOutcomeIsWhatTheDiskHolds) {
  const bool linkUnlink = GetParam();
  const long calls = CallsOfARestore(linkUnlink);
  int undone = 0, cutShort = 0;
  for (long n = 1; n <= calls; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls) + " failed");
    MemoryFileSystem fs(kMemoryBbs);
    const SwapOutcome outcome = RestoreUnder(fs, FailAt(n, EIO, linkUnlink));
    EXPECT_EQ(ErrorTold(outcome), EIO) << "result " << static_cast<int>(outcome.result);
    const bool kept = outcome.journalEnd == JournalEnd::kKept || outcome.journalEnd == JournalEnd::kLeft;
    EXPECT_EQ(fs.Has(kJournalName), kept);
    const bool exchanged = outcome.result == SwapResult::kDone || outcome.result == SwapResult::kCutShort;
    if (outcome.result == SwapResult::kUndone) ++undone;
    if (outcome.result == SwapResult::kCutShort) ++cutShort;
    if (!kept) {
      EXPECT_TRUE(exchanged ? Exchanged(fs) : WholeGenerations(fs, kLive, kBackup, false));
    }
    const NextRun next = RecoverNext(fs, linkUnlink);
    EXPECT_EQ(next.report.status(), 0) << next.report.message;
    EXPECT_TRUE(exchanged ? Exchanged(fs) : WholeGenerations(fs, kLive, kBackup, false))
        << next.report.message;
  }
  EXPECT_GT(undone, 5);
  EXPECT_GT(cutShort, 0);
}

std::string RenameWay(const testing::TestParamInfo<bool>& way) {
  return way.param ? "LinkUnlink" : "Renameat2";
}

INSTANTIATE_TEST_SUITE_P(RenameWays, RestoreOverMemory, testing::Values(false, true), RenameWay);

}  // namespace
}  // namespace test
}  // namespace qc
