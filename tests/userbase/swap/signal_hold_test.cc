// Each actor of a swap (a run's commit, the completion of one cut short,
// --restore) holds the ending signals at every rename it makes and lets
// them go on every way out: done, undone, or stopped with the journal kept.
#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "support/bbs_dir.h"
#include "support/commit_fixture.h"
#include "support/fault_file_system.h"
#include "support/guards.h"
#include "userbase/swap/commit.h"
#include "userbase/swap/recovery.h"
#include "userbase/swap/restore.h"

namespace qc {
namespace test {
namespace {

bool TermHeld() {
  sigset_t now;
  sigprocmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, SIGTERM) == 1;
}

// Counts the renames, and those made while SIGTERM was not held.
struct RenameWatch {
  int renames = 0;
  int unheld = 0;
  void Watch(FaultFileSystem& fs) {
    fs.OnOperation([this](const Operation& op) {
      if (op.after || op.kind != OpKind::kRename) return;
      ++renames;
      if (!TermHeld()) ++unheld;
    });
  }
};

FaultPlan RenameFails(const char* pathPart, bool persist) {
  FaultPlan plan;
  plan.kind = OpKind::kRename;
  plan.pathPart = pathPart;
  plan.nth = 1;
  plan.persist = persist;
  return plan;
}

TEST(SwapSignalHold, EveryRenameIsHeldAndEveryWayOutLetsTheSignalsGo) {
  ASSERT_FALSE(TermHeld());
  const struct {
    const char* what;
    FaultPlan plan;
  } ways[] = {
      {"done", FaultPlan()},
      {"undone", RenameFails("LASTREAD.BBS", false)},
      {"cut short after the commit point, the journal kept for the next run",
       RenameFails("quills", false)},
  };
  int recoveriesThatRenamed = 0;
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    BbsDir dir;
    SetUpCommitScene(dir);
    ScopedWorkingDirectory in(dir.path());
    PosixFileSystem posix;
    {
      FaultFileSystem fs(posix, way.plan);
      RenameWatch watch;
      watch.Watch(fs);
      static_cast<void>(CommitGeneration(fs, SceneCommitPlan()));
      EXPECT_GT(watch.renames, 0);
      EXPECT_EQ(watch.unheld, 0) << "commit";
      EXPECT_FALSE(TermHeld()) << "after the commit";
    }
    {
      // What the commit left: a journal to complete, or none.
      FaultFileSystem fs(posix, FaultPlan());
      RenameWatch watch;
      watch.Watch(fs);
      const RecoveryOutcome recovery = CompleteCutShortSwap(fs);
      EXPECT_EQ(watch.renames > 0, recovery.result == RecoveryResult::kCompleted);
      if (watch.renames > 0) ++recoveriesThatRenamed;
      EXPECT_EQ(watch.unheld, 0) << "recovery";
      EXPECT_FALSE(TermHeld()) << "after the recovery";
    }
    {
      FaultFileSystem fs(posix, RenameFails("USERSXI", false));  // and undone
      RenameWatch watch;
      watch.Watch(fs);
      static_cast<void>(RestoreGeneration(fs));
      EXPECT_GT(watch.renames, 0);
      EXPECT_EQ(watch.unheld, 0) << "restore";
      EXPECT_FALSE(TermHeld()) << "after the restore";
    }
  }
  EXPECT_EQ(recoveriesThatRenamed, 1) << "the swap cut short after the commit point";
}

}  // namespace
}  // namespace test
}  // namespace qc
