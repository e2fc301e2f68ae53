// A BBS directory in the memory file system for the tests of the swap
// engine: the commit's scene (support/commit_fixture.h), the user base of a
// --restore, the next run's recovery, and the check of a whole generation.
#ifndef QUILLCOUNT_TESTS_SUPPORT_MEMORY_SCENE_H_
#define QUILLCOUNT_TESTS_SUPPORT_MEMORY_SCENE_H_

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/verdict.h"
#include "support/commit_fixture.h"
#include "support/memory_file_system.h"
#include "userbase/pairs.h"
#include "userbase/swap/recovery.h"

namespace qc {
namespace test {

// The BBS directory, the current one of the file system.
constexpr char kMemoryBbs[] = "/bbs";

// The commit's scene put in the BBS directory.
CommitScene PutCommitScene(MemoryFileSystem& fs);
// A user base for --restore: `live` under the live names, `backup` under
// the .BAK names.
void PutUserBase(MemoryFileSystem& fs, const Generation& live, const Generation& backup);
Generation HeldUnder(const MemoryFileSystem& fs, const char* const (&names)[3]);

// The disk holds `live` under the live names and `backup` under the .BAK
// names, every record of the user base on it once (none lost, none
// twice), no file ends in part of a record, and no name of a swap is left
// (the journal, MAINT.TMP, a .qc-old name); the staged files of a commit
// and the journal's staging file only when `stagedLeft`, as a run stopped
// before its journal was in place leaves them for the next run to remove.
testing::AssertionResult WholeGenerations(const MemoryFileSystem& fs, const Generation& live,
                                          const Generation& backup, bool stagedLeft);
// The commit of the scene done: its generation live, the one that was live
// under the .BAK names, its reports in place, the victim of the link
// untouched.
testing::AssertionResult CommitDone(const MemoryFileSystem& fs, const CommitScene& scene);
// Nothing of it done: every name as set up but the staged files, which
// may be left (`stagedLeft`) or are gone.
testing::AssertionResult CommitNotDone(const MemoryFileSystem& fs, const CommitScene& scene,
                                       bool stagedLeft);
// Whether a live name and MAINT.TMP are both on one file: the rename of a
// live file the run did not write, left half done the link + unlink way
// (looked at as the next program, after the one stopped).
bool LiveHalfRenamed(MemoryFileSystem& fs);

// The plans of the tests: the program stopped at its nth call (killed, or
// the power cut), or the nth call failed with `error`; renames that never
// replace made by renameat2 or, where the file system refuses its flag,
// by link and unlink.
FaultPlan StopAt(long nth, bool powerCut, bool linkUnlink);
FaultPlan FailAt(long nth, int error, bool linkUnlink);

// The errno of the failed call a swap's outcome tells of, wherever it
// tells it (the refusal, the journal's writing or removal, the step that
// stopped, a staged file left); 0 for none.
int ErrorTold(const SwapOutcome& outcome);

// The next run after whatever the last one left: the file system
// restarted, the same way of renaming, the recovery a run makes first.
struct NextRun {
  bool journalFound = false;  // the journal was there when it began
  RecoveryOutcome outcome;
  PhaseResult report;
  std::vector<Rename> renamed;  // by it, the journal's own renames left out
};
NextRun RecoverNext(MemoryFileSystem& fs, bool linkUnlink, const FaultPlan* plan = nullptr);
// A dry run first, then the next run: the dry run's recovery over a file
// system that only pretends its changes must change nothing on the disk and
// end as the real one does (its status, whether the run stops there,
// whether a swap is completed). The real run's.
NextRun DryRunThenNext(MemoryFileSystem& fs, bool linkUnlink);

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_MEMORY_SCENE_H_
