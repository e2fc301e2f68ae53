// The journal gets the owner and group of USERS.BBS where the process can
// give them, as every other file a run creates does: a root run cut short
// leaves a journal the BBS's user can read and remove. The journal of an
// undo, written again over it, the same.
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

constexpr uid_t kBbsUser = 4321;
constexpr gid_t kBbsGroup = 8765;

// How often the journal's staging file was given the BBS's owner and group
// with mode 0600, and how often it was given another.
void CountJournalOwners(const FaultFileSystem& fs, int& bbs, int& other) {
  bbs = other = 0;
  for (const FaultFileSystem::OwnerAsked& asked : fs.ownersAsked()) {
    if (asked.path != kJournalStagingName) continue;
    if (asked.owner == kBbsUser && asked.group == kBbsGroup && asked.mode == 0600) ++bbs;
    else ++other;
  }
}

TEST(JournalOwner, IsUsersBbssForTheJournalOfASwapAndOfItsUndo) {
  for (const bool undone : {false, true}) {
    SCOPED_TRACE(undone ? "a swap undone" : "a swap done");
    BbsDir dir;
    SetUpCommitScene(dir);
    ScopedWorkingDirectory in(dir.path());
    PosixFileSystem posix;
    FaultPlan plan;
    if (undone) {
      plan.kind = OpKind::kRename;
      plan.pathPart = "LASTREAD.BBS";
      plan.nth = 1;
    }
    FaultFileSystem fs(posix, plan);
    // USERS.BBS as the run read it: the BBS's.
    CommitPlan commit = SceneCommitPlan();
    commit.users[0].liveAtOpen.owner = kBbsUser;
    commit.users[0].liveAtOpen.group = kBbsGroup;
    const SwapOutcome outcome = CommitGeneration(fs, commit);
    EXPECT_EQ(outcome.result, undone ? SwapResult::kUndone : SwapResult::kDone);
    int bbs = 0, other = 0;
    CountJournalOwners(fs, bbs, other);
    EXPECT_EQ(bbs, undone ? 2 : 1) << "the journal, and the journal of the undo";
    EXPECT_EQ(other, 0);
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
