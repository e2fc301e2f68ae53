/*
 * Sets up a swap's files in memory, stops or fails the swap at a chosen call, runs the recovery
 * after it and judges what is left. A test puts a scene, sets a plan from StopAt or FailAt and
 * runs the swap; RecoverNext or DryRunThenNext then plays the next program on the same file
 * system. CommitDone and CommitNotDone check the result, both through WholeGenerations. The state
 * passed along is the MemoryFileSystem itself, and the functions that play a next program restart
 * it first, because a stopped one refuses further calls.
 */
#include "support/memory_scene.h"

#include <map>

#include "platform/pretend_file_system.h"
#include "run/recovery_text.h"
#include "support/bbs_dir.h"
#include "userbase/pairs.h"

namespace qc {
namespace test {
namespace {

// The size of a user's record in a file of the user base, told by its name
// (USERS.*, LASTREAD.*, USERSXI.*); 0 for any other file.
size_t RecordSizeOf(const std::string& path) {
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
  const std::string name = path.substr(path.rfind('/') + 1);
  for (const UserBasePair& pair : kUserBasePairs) {
    const std::string live = pair.live;
    // The dot is kept in the stem: USERS. does not match USERSXI.BAK, while USERS.BAK and
    // USERS.BAK.qc-new both match.
    const std::string stem = live.substr(0, live.find('.') + 1);
    if (name.compare(0, stem.size(), stem) == 0) return pair.recordSize;
  }
  return 0;
}

}  // namespace

CommitScene PutCommitScene(MemoryFileSystem& fs) {
  const CommitScene scene = MakeCommitScene();
  PutUserBase(fs, scene.live, scene.backup);
  for (int i = 0; i < 3; ++i) {
    fs.PutFile(kStagedNames[i], scene.staged.files[i]);
    fs.PutFile(StagedNameOf(kReportNames[i]), scene.newReport[i]);
  }
  // The three reports start in three states: an old file, a link and no name at all. The link's
  // target is taken from the link's own directory, and a commit that wrote through it would change
  // the victim.
  fs.PutFile(kReportNames[0], scene.oldReport);
  fs.PutFile("victim", scene.victim);
  fs.PutLink(kReportNames[1], "../victim");
  return scene;
}

void PutUserBase(MemoryFileSystem& fs, const Generation& live, const Generation& backup) {
  for (int i = 0; i < 3; ++i) {
    fs.PutFile(kUserBaseNames[i], live.files[i]);
    fs.PutFile(kBakNames[i], backup.files[i]);
  }
}

Generation HeldUnder(const MemoryFileSystem& fs, const char* const (&names)[3]) {
  Generation held;
  for (int i = 0; i < 3; ++i) held.files[i] = fs.Contents(names[i]);
  return held;
}

testing::AssertionResult WholeGenerations(const MemoryFileSystem& fs, const Generation& live,
                                          const Generation& backup, bool stagedLeft) {
  if (!(HeldUnder(fs, kUserBaseNames) == live)) {
    return testing::AssertionFailure() << "the live names do not hold the generation expected";
  }
  if (!(HeldUnder(fs, kBakNames) == backup)) {
    return testing::AssertionFailure() << "the .BAK names do not hold the generation expected";
  }
  // Keyed by the record's bytes, so the records of a scene must all differ, those of the staged
  // files too when they may be left. An emplace that fails points to the file seen first, which
  // the message names.
  std::map<std::string, std::string> seen;  // each record: the file it is in
  for (const auto& file : fs.FilesUnder(kMemoryBbs)) {
    const size_t size = RecordSizeOf(file.first);
    if (size == 0) continue;
    if (file.second.size() % size != 0) {
      return testing::AssertionFailure() << file.first << " ends in part of a record";
    }
    for (size_t at = 0; at < file.second.size(); at += size) {
      auto record = seen.emplace(file.second.substr(at, size), file.first);
      if (!record.second) {
        return testing::AssertionFailure() << "a record is both in " << record.first->second
                                           << " and in " << file.first;
      }
    }
  }
  std::vector<std::string> gone = {kTempName, kJournalName};
  for (const char* bak : kBakNames) gone.push_back(KeptNameOf(bak));
  if (!stagedLeft) gone.push_back(kJournalStagingName);
  // With stagedLeft the staged files may be there or not; neither is an error.
  for (int i = 0; i < 3 && !stagedLeft; ++i) gone.push_back(kStagedNames[i]);
  for (const std::string& name : gone) {
    if (fs.Has(name)) return testing::AssertionFailure() << name << " is left";
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult CommitDone(const MemoryFileSystem& fs, const CommitScene& scene) {
  const testing::AssertionResult whole = WholeGenerations(fs, scene.staged, scene.live, false);
  if (!whole) return whole;
  for (int i = 0; i < 3; ++i) {
    if (fs.Contents(kReportNames[i]) != scene.newReport[i] || fs.Has(StagedNameOf(kReportNames[i]))) {
      return testing::AssertionFailure() << kReportNames[i] << " is not this run's report";
    }
  }
  if (fs.Contents("victim") != scene.victim) return testing::AssertionFailure() << "victim written";
  return testing::AssertionSuccess();
}

testing::AssertionResult CommitNotDone(const MemoryFileSystem& fs, const CommitScene& scene,
                                       bool stagedLeft) {
  const testing::AssertionResult whole = WholeGenerations(fs, scene.live, scene.backup, stagedLeft);
  if (!whole) return whole;
  // The third report had no name in the scene, so it must still have none.
  if (fs.Contents(kReportNames[0]) != scene.oldReport || !fs.IsLink(kReportNames[1]) ||
      fs.Has(kReportNames[2])) {
    return testing::AssertionFailure() << "a report's name changed";
  }
  for (int i = 0; i < 3 && !stagedLeft; ++i) {
    if (fs.Has(StagedNameOf(kReportNames[i]))) {
      return testing::AssertionFailure() << StagedNameOf(kReportNames[i]) << " is left";
    }
  }
  if (fs.Contents("victim") != scene.victim) return testing::AssertionFailure() << "victim written";
  return testing::AssertionSuccess();
}

bool LiveHalfRenamed(MemoryFileSystem& fs) {
  // Looks as the next program would, and leaves the file system restarted for the caller. The
  // inodes are equal when a link was made and its unlink was not.
  fs.Restart();
  FileStamp temp, live;
  if (!fs.Lstat(kTempName, temp).ok()) return false;
  for (const char* name : kUserBaseNames) {
    if (fs.Lstat(name, live).ok() && live.inode == temp.inode) return true;
  }
  return false;
}

FaultPlan StopAt(long nth, bool powerCut, bool linkUnlink) {
  FaultPlan plan;
  plan.nth = nth;
  plan.kill = !powerCut;
  plan.powerCut = powerCut;
  plan.refuseNoReplaceFlag = linkUnlink;
  return plan;
}

FaultPlan FailAt(long nth, int error, bool linkUnlink) {
  // Calls count from 1, so an nth of 0 fails none; the next runs use that to set only the way of
  // renaming.
  FaultPlan plan;
  plan.nth = nth;
  plan.error = error;
  plan.refuseNoReplaceFlag = linkUnlink;
  return plan;
}

int ErrorTold(const SwapOutcome& outcome) {
  const bool unstepped =
      outcome.result == SwapResult::kRefused || outcome.result == SwapResult::kJournalNotWritten;
  int told = unstepped ? outcome.error : outcome.failed.failure.error;
  // A swap that is done can still have failed to remove its journal. Files not removed are asked
  // last and the first error wins: with no other error, 5 then 13 gives 5.
  if (outcome.result == SwapResult::kDone) told = outcome.journalError;
  for (const NameError& left : outcome.notRemoved) told = told ? told : left.error;
  return told;
}

NextRun RecoverNext(MemoryFileSystem& fs, bool linkUnlink, const FaultPlan* plan) {
  fs.Restart();
  fs.SetPlan(plan ? *plan : FailAt(0, 0, linkUnlink));
  NextRun next;
  // Asked before the recovery, which may remove the journal.
  next.journalFound = fs.Has(kJournalName);
  // Notes only operations that succeeded. Renaming by link and unlink is noted once, at the link.
  // The callback holds a reference to next, so it is taken off before the function returns.
  fs.OnOperation([&next](const Operation& op) {
    const bool renamed = op.kind == OpKind::kRename || op.kind == OpKind::kLink;
    if (op.after && op.ok && renamed && op.to != kJournalName) next.renamed.push_back({op.path, op.to});
  });
  next.outcome = CompleteCutShortSwap(fs);
  fs.OnOperation(nullptr);
  next.report = ReportRecovery(fs, next.outcome);
  return next;
}

NextRun DryRunThenNext(MemoryFileSystem& fs, bool linkUnlink) {
  fs.Restart();
  fs.SetPlan(FailAt(0, 0, linkUnlink));
  const std::map<std::string, std::string> files = fs.FilesUnder(kMemoryBbs);
  const bool linked = fs.IsLink(kReportNames[1]);
  NextRun dry;
  {
    PretendFileSystem pretend(fs);
    dry.outcome = ForeseeCutShortSwap(pretend);
    dry.report = ReportRecovery(pretend, dry.outcome);
  }
  // EXPECT lets the real run go on after a difference, so that both reports can be shown.
  EXPECT_TRUE(fs.FilesUnder(kMemoryBbs) == files && fs.IsLink(kReportNames[1]) == linked)
      << "the dry run changed the disk\n" << dry.report.message;
  const NextRun next = RecoverNext(fs, linkUnlink);
  EXPECT_EQ(dry.report.status(), next.report.status()) << dry.report.message << next.report.message;
  EXPECT_EQ(dry.report.ends, next.report.ends) << dry.report.message << next.report.message;
  EXPECT_EQ(dry.outcome.result == RecoveryResult::kWouldComplete,
            next.outcome.result == RecoveryResult::kCompleted)
      << dry.report.message << next.report.message;
  return next;
}

}  // namespace test
}  // namespace qc
