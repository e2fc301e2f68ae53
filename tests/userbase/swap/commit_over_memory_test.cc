// The commit and its recovery over the memory file system, in this
// process: stopped (killed, or the power cut) before every call of a
// commit, and before every call of the recovery that follows such a cut,
// then the next run's recovery over what is left; every call failed in
// turn, then the next run. After each the disk holds one whole generation
// under the live names and the other under the .BAK names, every record
// once, and what the outcome says of the journal is what the disk holds.
#include <errno.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/memory_scene.h"
#include "userbase/pairs.h"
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
// completed (the run stops there, status 0), or, where a live file was left
// half renamed (`halfLive`), that rename is taken back and the swap undone
// (the run goes on as a night, status 0); without one nothing was begun or
// all was done.
void ExpectTheNextRunCompletes(const NextRun& next, const MemoryFileSystem& fs, const CommitScene& scene,
                               bool halfLive = false) {
  EXPECT_EQ(next.report.status(), 0) << next.report.message;
  EXPECT_EQ(next.report.message.find("cannot be used"), npos) << next.report.message;
  if (halfLive) {
    EXPECT_EQ(next.outcome.swap.result, SwapResult::kLiveChanged) << next.report.message;
    EXPECT_EQ(next.outcome.swap.failed.by, StepStopped::kUntold) << next.report.message;
    EXPECT_FALSE(next.report.ends) << next.report.message;
    EXPECT_NE(next.report.message.find("since cannot be told"), npos) << next.report.message;
    EXPECT_TRUE(CommitNotDone(fs, scene, false)) << next.report.message;
  } else if (next.journalFound) {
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
    int completed = 0, notBegun = 0, takenBack = 0;
    for (long n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(powerCut ? "power cut" : "killed") + " before call " + std::to_string(n) +
                   " of " + std::to_string(calls));
      MemoryFileSystem fs(kMemoryBbs);
      CommitScene scene;
      CommitUnder(fs, StopAt(n, powerCut, linkUnlink), scene);
      ASSERT_TRUE(fs.Stopped());
      const bool halfLive = LiveHalfRenamed(fs);
      const NextRun next = DryRunThenNext(fs, linkUnlink);
      ExpectTheNextRunCompletes(next, fs, scene, halfLive);
      if (halfLive) ++takenBack;
      else if (next.journalFound) ++completed;
      else if (CommitNotDone(fs, scene, true)) ++notBegun;
    }
    EXPECT_GT(completed, 20);
    EXPECT_GT(notBegun, 0);
    // Each live file's rename, killed between its link and its unlink (a
    // power cut drops the link, which no sync followed).
    EXPECT_EQ(takenBack, linkUnlink && !powerCut ? kPairCount : 0);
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
  for (long n = 1; n <= calls; n += 4) {  // every fourth moment: the sweep above takes each
    for (long m = 1;; ++m) {
      SCOPED_TRACE("power cut before call " + std::to_string(n) + " of the commit, then before call " +
                   std::to_string(m) + " of its recovery");
      MemoryFileSystem fs(kMemoryBbs);
      CommitScene scene;
      CommitUnder(fs, StopAt(n, true, linkUnlink), scene);
      // The power cut drops a link no sync followed: no live file is left
      // half renamed here.
      ASSERT_FALSE(LiveHalfRenamed(fs));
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

// The rename of LASTREAD.BBS to MAINT.TMP fails (its pair half swapped),
// and the program is stopped (killed, or the power cut) before each call.
// Once the journal on the disk says the swap is being undone, the next run
// finishes the undo and every name holds what it held before the commit;
// before that it completes the swap (a stop before the failure is the
// plain stop above).
TEST_P(CommitOverMemory, AnUndoStoppedBeforeEveryCallIsFinishedByTheNextRun) {
  const bool linkUnlink = GetParam();
  FaultPlan lastReadFails;
  lastReadFails.kind = OpKind::kRename;
  lastReadFails.pathPart = "LASTREAD.BBS";
  lastReadFails.nth = 1;
  for (const bool powerCut : {false, true}) {
    int inTheUndo = 0;
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(powerCut ? "power cut" : "killed") + " before call " + std::to_string(n));
      MemoryFileSystem fs(kMemoryBbs);
      const CommitScene scene = PutCommitScene(fs);
      const CommitPlan commit = SceneCommitPlan(fs);
      fs.SetPlan(StopAt(n, powerCut, linkUnlink));
      fs.AlsoFail(lastReadFails);
      const SwapOutcome outcome = CommitGeneration(fs, commit);
      if (!fs.Stopped()) {
        EXPECT_EQ(outcome.result, SwapResult::kUndone) << "past its last call";
        EXPECT_TRUE(CommitNotDone(fs, scene, false));
        break;
      }
      const bool undoing = fs.Contents(kJournalName).find("\nundoing ") != npos;
      const NextRun next = RecoverNext(fs, linkUnlink);
      EXPECT_EQ(next.report.status(), 0) << next.report.message;
      if (!undoing) {
        if (!CommitDone(fs, scene)) {
          EXPECT_TRUE(CommitNotDone(fs, scene, true)) << next.report.message;
        }
        continue;
      }
      ++inTheUndo;
      EXPECT_EQ(next.outcome.result, RecoveryResult::kNone) << next.report.message;
      EXPECT_TRUE(CommitNotDone(fs, scene, !next.journalFound)) << next.report.message;
    }
    EXPECT_GT(inTheUndo, 7) << "the seven renames back";
  }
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
      EXPECT_EQ(ErrorTold(outcome), error) << "result " << static_cast<int>(outcome.result);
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

// Killed before every call of a commit once its journal is in place, then
// the BBS writes into live files: a user appended to one, a record of one
// rewritten in place with the size and modification time kept (only the
// status-change time moves), or that rewrite in every live file there is.
// The next run keeps each write where the BBS put it, under its live name
// (the swap undone around it, status 0, with no step forward first), or
// moves nothing and stops to say so (255); it never moves a write to a
// backup name or removes it.
TEST_P(CommitOverMemory, ABbsWriteAfterAKillStaysUnderItsLiveName) {
  const bool linkUnlink = GetParam();
  const long calls = CallsOfACommit(linkUnlink);
  const struct {
    const char* what;
    bool inPlace;
    bool everyPair;
  } writes[] = {{"a user appended to", false, false},
                {"a record rewritten in place in", true, false},
                {"a record rewritten in place in every live file, first", true, true}};
  int foundFirst = 0;  // writes the next run found before it took a step
  for (const auto& write : writes) {
    int written = 0;
    for (long n = 1; n <= calls; ++n) {
      for (int pair = 0; pair < (write.everyPair ? 1 : 3); ++pair) {
        SCOPED_TRACE("killed before call " + std::to_string(n) + ", then " + write.what + " " +
                     kUserBaseNames[pair]);
        MemoryFileSystem fs(kMemoryBbs);
        CommitScene scene;
        CommitUnder(fs, StopAt(n, false, linkUnlink), scene);
        fs.Restart();
        if (!fs.Has(kJournalName)) continue;
        std::map<std::string, std::string> bytes;  // by live name: what the BBS wrote
        for (int p = pair; p < (write.everyPair ? 3 : pair + 1); ++p) {
          const std::string live = kUserBaseNames[p];
          if (!fs.Has(live)) continue;
          std::string& now = bytes[live] = fs.Contents(live);
          if (write.inPlace) now[1] = static_cast<char>(now[1] ^ 0x5a);
          else now += now.substr(0, kUserBasePairs[p].recordSize);
          fs.Rewrite(live, now, write.inPlace);
        }
        if (bytes.empty()) continue;
        ++written;
        const NextRun next = DryRunThenNext(fs, linkUnlink);
        EXPECT_TRUE(next.report.status() == 0 || next.report.status() == 255) << next.report.message;
        if (next.outcome.swap.result == SwapResult::kLiveChanged) {
          ++foundFirst;
          // Found before any step: each of its renames is one renamed back.
          for (const Rename& made : next.renamed) {
            bool back = false;
            for (const JournalStep& step : next.outcome.journal.steps) {
              back = back || (step.from == made.to && step.to == made.from);
            }
            EXPECT_TRUE(back) << made.from << " renamed to " << made.to << "\n" << next.report.message;
          }
        }
        for (const auto& live : bytes) {
          std::string where;
          for (const auto& file : fs.FilesUnder(kMemoryBbs)) {
            if (file.second == live.second) where += " " + file.first;
          }
          EXPECT_TRUE(fs.Contents(live.first) == live.second)
              << live.first << "'s write is under:" << where << "\n" << next.report.message;
        }
      }
    }
    EXPECT_GT(written, write.everyPair ? 20 : 60);
  }
  EXPECT_GT(foundFirst, 20);
}

std::string RenameWay(const testing::TestParamInfo<bool>& way) {
  return way.param ? "LinkUnlink" : "Renameat2";
}

INSTANTIATE_TEST_SUITE_P(RenameWays, CommitOverMemory, testing::Values(false, true), RenameWay);

}  // namespace
}  // namespace test
}  // namespace qc
