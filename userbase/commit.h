// Putting a new generation of the user base in place, all or nothing: the
// staged user files become the backups and are swapped with the live files,
// then the reports replace theirs. Before the first rename a journal is
// written and synced, so that a run killed anywhere (or a power cut) is
// completed by the next run: CompleteCutShortSwap. --restore uses the same
// machinery (userbase/restore.h).
#ifndef QUILLCOUNT_USERBASE_COMMIT_H_
#define QUILLCOUNT_USERBASE_COMMIT_H_

#include <string>
#include <vector>

#include "platform/file.h"
#include "userbase/journal.h"

namespace qc {

struct StagedUserFile {
  std::string live;    // USERS.BBS
  std::string backup;  // USERS.BAK
  // USERS.BAK.qc-new: this run's file, synced. Empty: this run's file is
  // already under the backup name (written in place).
  std::string staged;
  FileStamp liveAtOpen;  // the live file as the run read it
};

struct StagedReport {
  std::string staged;  // any directory
  std::string final;
};

struct CommitPlan {
  StagedUserFile users[3];              // USERS, LASTREAD, USERSXI in that order
  std::vector<StagedReport> reports;    // quills.asc, quills.ans, RATIO.LOG (when logging)
  std::vector<std::string> syncDirs;    // "." and the bulletin directory if another
};

struct CommitOutcome {
  // 0: done. 1: nothing changed (the live user base changed while the run
  // worked, or the journal could not be written): every name as it was, the
  // staged files removed. 255: a rename failed: undone (the live names hold
  // the user base as it was), or, when that could not be done, the journal
  // kept for the next run to complete the swap.
  int status = 0;
  std::string message;  // for standard output; empty when done
};

// Puts the plan's generation in place with SIGINT, SIGTERM, SIGHUP and
// SIGQUIT held back. Before each pair, its live file must still be the one
// read (liveAtOpen).
CommitOutcome CommitGeneration(FileSystem& fs, const CommitPlan& plan);

// The journal a commit of `plan` writes, from what the names hold now.
// False, with the refusal (status and message) in `refusal`, when the plan
// cannot be carried out as the names are: MAINT.TMP or a .qc-old name
// present, a file of the run missing, a name that cannot be looked at.
bool PlanCommitJournal(FileSystem& fs, const CommitPlan& plan, Journal& journal, CommitOutcome& refusal);

struct RecoveryOutcome {
  bool found = false;  // a journal was there
  bool stop = false;   // the run goes no further, with `status`
  int status = 0;
  std::string message;  // what was found and done, pair by pair
};

// A journal left by a swap that was cut short: completes it, every pair to
// the generation that was being put in place, and removes it. Should a live
// file have been written to since (the BBS ran), the swap is undone instead
// and the run goes on. A journal that matches no moment of its swap is not
// acted on: stop, status 255, the table of names. A dry run renames nothing
// and says what a real run would do, then stops (status 0, or 255 as above).
RecoveryOutcome CompleteCutShortSwap(FileSystem& fs, bool dryRun);

// --restore: exchanges the live and backup generations of the three pairs,
// all or nothing, through the journal, with the signals held back. Refused
// (status 1, nothing renamed) unless MAINT.TMP is absent, all six names are
// regular files, and the live files hold the same number of whole records,
// and so do the backups. Status 0 when done; 1 when refused or when a rename
// failed and was undone; 255 when a rename failed and could not be undone
// (the journal is kept: the next run completes the exchange).
CommitOutcome RestoreGeneration(FileSystem& fs);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_COMMIT_H_
