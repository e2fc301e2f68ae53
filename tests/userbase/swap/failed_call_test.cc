// Every call a commit makes once its journal is in place, made to fail in
// turn: the step that stopped the swap carries the call that failed as
// itself (a failed look at a name is a failed stat of that name, never the
// rename or sync that was to follow), and an undo's failed call is its own.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "support/bbs_dir.h"
#include "support/commit_fixture.h"
#include "support/fault_file_system.h"
#include "support/guards.h"
#include "userbase/swap/commit.h"

namespace qc {
namespace test {
namespace {

Op OpOf(OpKind kind) {
  switch (kind) {
    case OpKind::kStat: return Op::kStat;
    case OpKind::kRename: return Op::kRename;
    case OpKind::kSync: return Op::kSyncDir;
    case OpKind::kUnlink: return Op::kRemove;
    default: break;
  }
  return Op::kOpen;
}

TEST(FailedCallOfACommit, IsNamedAsItselfForEveryCallOfTheSteps) {
  std::map<Op, int> named;  // how many failed calls of each operation were named
  for (const OpKind kind : {OpKind::kStat, OpKind::kRename, OpKind::kSync, OpKind::kUnlink}) {
    for (long nth = 1;; ++nth) {
      SCOPED_TRACE(std::string("call ") + std::to_string(nth) + " of kind " +
                   std::to_string(static_cast<int>(kind)));
      BbsDir dir;
      SetUpCommitScene(dir);
      ScopedWorkingDirectory in(dir.path());
      PosixFileSystem posix;
      FaultPlan plan;
      plan.kind = kind;
      plan.nth = nth;
      FaultFileSystem fs(posix, plan);
      // The nth call of the kind, and whether it came while the steps ran:
      // once the journal was in place, before its removal.
      long seen = 0;
      bool journalled = false, removing = false, inSteps = false;
      std::string path;
      fs.OnOperation([&](const Operation& op) {
        if (op.after) {
          if (op.kind == OpKind::kRename && op.path == kJournalStagingName && op.ok) journalled = true;
          return;
        }
        if (op.kind == OpKind::kUnlink && op.path == kJournalName) removing = true;
        if (op.kind == kind && ++seen == nth) {
          path = op.path;
          inSteps = journalled && !removing;
        }
      });
      const SwapOutcome outcome = CommitGeneration(fs, SceneCommitPlan());
      if (seen < nth) break;  // no such call: every one was tried
      // (The sync of the journal's directory is the journal's write.)
      if (!inSteps || outcome.result == SwapResult::kJournalNotWritten) continue;
      const bool undoing = outcome.result == SwapResult::kNotUndone;
      const Failure& failure = undoing ? outcome.undoFailure : outcome.failed.failure;
      ASSERT_TRUE(failure.failed()) << "result " << static_cast<int>(outcome.result);
      EXPECT_EQ(failure.error, plan.error);
      EXPECT_EQ(failure.name, path);
      if (undoing && kind == OpKind::kRename) {
        EXPECT_EQ(failure.op, Op::kRenameBack);
      } else {
        EXPECT_EQ(failure.op, OpOf(kind));
      }
      if (!undoing) {
        // The step that stopped is the one the failed call was made for,
        // or, for a look after a step was done, the next one.
        EXPECT_EQ(outcome.failed.error, plan.error);
        if (kind != OpKind::kStat) {
          EXPECT_EQ(outcome.failed.step.from, path);
        }
      }
      ++named[failure.op];
    }
  }
  // Each kind of call failed at some step, and was said as itself.
  EXPECT_GT(named[Op::kStat], 10);
  EXPECT_GT(named[Op::kRename], 10);
  EXPECT_GE(named[Op::kSyncDir], 3);
  EXPECT_GE(named[Op::kRemove], 3);
}

// The rename of LASTREAD.BBS to MAINT.TMP fails, and then each rename of
// the undo in turn: the call that failed is the rename back, as itself.
TEST(FailedCallOfACommit, IsNamedAsItselfForEveryRenameBackOfItsUndo) {
  int renamesBack = 0;
  for (long nth = 1; nth < 40; ++nth) {
    SCOPED_TRACE("rename " + std::to_string(nth));
    BbsDir dir;
    SetUpCommitScene(dir);
    ScopedWorkingDirectory in(dir.path());
    PosixFileSystem posix;
    FaultPlan plan;
    plan.kind = OpKind::kRename;
    plan.nth = nth;
    FaultFileSystem fs(posix, plan);
    FaultPlan stops;
    stops.kind = OpKind::kRename;
    stops.pathPart = "LASTREAD.BBS";
    stops.nth = 1;
    fs.AlsoFail(stops);
    long seen = 0;
    std::string path;
    fs.OnOperation([&](const Operation& op) {
      if (!op.after && op.kind == OpKind::kRename && op.path != "LASTREAD.BBS" && ++seen == nth) path = op.path;
    });
    const SwapOutcome outcome = CommitGeneration(fs, SceneCommitPlan());
    if (outcome.result != SwapResult::kNotUndone) continue;
    ++renamesBack;
    EXPECT_EQ(outcome.undoFailure.op, Op::kRenameBack);
    EXPECT_EQ(outcome.undoFailure.name, path);
    EXPECT_EQ(outcome.undoFailure.name, outcome.undo.from);
    EXPECT_EQ(outcome.undoFailure.to, outcome.undo.to);
    EXPECT_EQ(outcome.undoFailure.error, plan.error);
    // The step that stopped the swap keeps its own failure.
    EXPECT_EQ(outcome.failed.failure.op, Op::kRename);
    EXPECT_EQ(outcome.failed.failure.name, "LASTREAD.BBS");
  }
  EXPECT_EQ(renamesBack, 7) << "the five renames of USERS's pair and two of LASTREAD's";
}

}  // namespace
}  // namespace test
}  // namespace qc
