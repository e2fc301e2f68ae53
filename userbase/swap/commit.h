// Putting a new generation of the user base in place, all or nothing: the
// staged user files become the backups and are swapped with the live files,
// then the reports replace theirs. Before the first rename a journal is
// written and synced, so that a run killed anywhere (or a power cut) is
// completed by the next run (userbase/swap/recovery.h).
#ifndef QUILLCOUNT_USERBASE_SWAP_COMMIT_H_
#define QUILLCOUNT_USERBASE_SWAP_COMMIT_H_

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"
#include "userbase/keep_plan.h"
#include "userbase/swap/journal.h"
#include "userbase/swap/swap_outcome.h"

namespace qc {

struct StagedUserFile {
  std::string live;      // USERS.BBS
  std::string backup;    // USERS.BAK
  std::string staged;    // USERS.BAK.qc-new: this run's file, synced
  FileStamp liveAtOpen;  // the live file as the run read it
  KnownSum stagedSum;    // the sum of the bytes the run wrote to `staged`
};

struct StagedReport {
  std::string staged;  // any directory
  std::string final;
  KnownSum sum;  // of the bytes the run wrote to `staged`
};

// What a commit puts in place; the staged files are the commit's: whatever
// it does not put in place it removes.
struct CommitPlan {
  StagedUserFile users[kPairCount];            // USERS, LASTREAD, USERSXI in that order
  std::vector<StagedReport> reports;  // quills.asc, quills.ans, RATIO.LOG (when logging)
  std::vector<std::string> syncDirs;  // "." and the bulletin directory if another
  // A night keeping more than the .BAK generation: where the one it drops
  // goes, and which kept ones go.
  KeepPlan keep;
};

// Puts the plan's generation in place with SIGINT, SIGTERM, SIGHUP and
// SIGQUIT held back. Before each pair, its live file must still be the one
// read (liveAtOpen).
SwapOutcome CommitGeneration(FileSystem& fs, const CommitPlan& plan);

// The journal a commit of `plan` writes, from what the names hold now.
// Refused (kRefused) when the plan cannot be carried out as the names are:
// MAINT.TMP or a .qc-old name present, a file of the run missing, a name
// that cannot be looked at. Renames nothing, removes nothing.
SwapOutcome PlanCommitJournal(FileSystem& fs, const CommitPlan& plan, Journal& journal);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_COMMIT_H_
