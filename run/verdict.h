// How a run ends, said once: one Ending for every way, its exit status from
// one table, and the verdict a run ends with, from which its message, the
// summary's swap line and the outcome line are all said. A new way to end
// is one more Ending: the compiler then names every switch that must say it.
#ifndef QUILLCOUNT_RUN_VERDICT_H_
#define QUILLCOUNT_RUN_VERDICT_H_

#include <string>

#include "userbase/swap/swap_outcome.h"

namespace qc {

enum class Ending {
  kNone,  // not ended: the run goes on
  // A night done, or foreseen by a dry run.
  kSwapped,            // the swap was done: deleted and kept
  kWouldSwap,          // a dry run whose real run would swap
  kRestored,           // --restore put the other generation in place; --restore=NAME:
                       // the subject is NAME
  kCompletedCutShort,  // the swap an earlier run left cut short was completed
  kListed,             // --generations listed them: the subject is how many
  // Stopped before anything changed (status 1); the subject is the name.
  kLockHeld,           // another process holds the BBS directory
  kBulletinDirLocked,  // another process holds the bulletin directory
  kLockFailed,         // the directory could not be locked
  kOwnerNotBecome,     // started as root, the run could not become the BBS directory's
                       // owner: the subject is the call that failed, "setuid(1000)"
  kKeptBackupStays,    // a previous backup under its kept name may be the only copy
  kStatFailed,         // a name could not be looked at
  kOpenFailed,         // an input, or an output name that cannot be replaced
  kCreateFailed,       // a staged file could not be created: subject its name
  kTextPathRefused,    // CONFIG.RA's text path holds a byte no DOS path holds
  kOwnerNotKept,
  kInconsistent,       // the three files disagree on the number of users
  kReadFailed,
  kWriteFailed,
  kLiveChanged,        // the BBS wrote to its user base during the run
  kGuard,              // --max-delete
  kInterrupted,        // a signal before the commit: the subject is its name
  kOursMissing,        // a staged file of this run is missing at the commit
  kKeptInTheWay,       // a .qc-old name is in the way of the commit
  kKeptDirNotDir,      // the directory of kept generations is a link or a file
  kKeptDirNotWritable, // no generation can be kept in it: the subject is the directory
  kRestoreMissing,     // --restore: a file of a generation is missing
  kRestoreNotRegular,  // --restore: a file of a generation is no regular file
  kRestoreUneven,      // --restore: a generation's files disagree on the users
  kRestoreNotWhole,    // --restore=NAME: NAME is not whole (the subject)
  kRestoreNotOurs,     // --restore=NAME: no directory, or one holding other names too
  kJournalNotWritten,  // the swap journal could not be written; nothing renamed
  // Refused, or the swap did not complete (status 255).
  kMaintTmp,              // MAINT.TMP is present, and no journal explains it
  kJournalUnusable,       // a journal this program did not write whole
  kJournalUnmatched,      // the names match no moment of the journal's swap
  kJournalKeptUnwritten,  // the journal's write failed and it could not be removed
  kSwapNotSynced,         // swapped, but the directory sync failed
  kSwapJournalKept,       // swapped, but the journal could not be removed
  kSwapUndone,            // a step before the commit point failed: undone
  kSwapUndoneJournalKept, // ... and the journal could not be removed
  kSwapNotUndone,         // ... and renaming back failed: the journal is kept
  kSwapCutShort,          // a step after the commit point failed: the journal is kept
  kWrittenByOther,        // another program wrote a file the swap would move next
  kRecoveryUndone,        // completing a swap cut short failed and was undone
  // Refused before any file was opened (status 2).
  kCommandLine,  // the subject is the word refused
};

// The exit status of a run that ends so (a signal that ends the process
// after it gives the parent another: Verdict::status).
int StatusOf(Ending ending);
// Whether a run that ends so changed nothing and had nothing to refuse
// (status 1).
bool StopsBeforeAnyChange(Ending ending);

// How a phase, or a swap, leaves the run: going on, or ending it, with a
// message for standard output.
struct PhaseResult {
  bool ends = false;
  Ending ending = Ending::kNone;
  SwapActor actor = SwapActor::kCommit;  // a swap's ending: who carried it out
  std::string message;
  std::string subject;  // the file or name the end is about
  std::string cause;    // a swap's failed call, "unable to rename A to B"
  std::string undoCause;  // a swap not undone: the call of its undo that failed
  std::string date;     // a swap cut short: the night it began

  int status() const { return StatusOf(ending); }
};

inline PhaseResult GoOn() { return PhaseResult(); }
// Ends the run (Ending::kNone goes on), naming the file or name the end is
// about where there is one.
PhaseResult EndWith(Ending ending, std::string message, std::string subject = std::string());

// How a swap ended, from what became of it: the one place its result,
// refusal and journal are told apart.
Ending SwapEndingOf(const SwapOutcome& outcome);
// The call of a swap that failed, as itself (a failed look is a failed
// stat), or none.
Failure FailedCallOf(const SwapOutcome& outcome);
// The call of a swap's undo that failed, as itself (a rename back, or the
// look before it), or none.
Failure FailedUndoCallOf(const SwapOutcome& outcome);

// How the run ended, made once when it is over: its ending, the status the
// parent sees, what it is about and the signal the process then ends by.
struct Verdict {
  Ending ending = Ending::kNone;
  SwapActor actor = SwapActor::kCommit;
  int status = 0;    // what the parent sees: 128 and the signal's number after one
  int signal = 0;    // the process ends by it once the outcome line is out
  std::string subject;
  std::string cause;
  std::string undoCause;
  std::string date;  // a swap cut short: the night it began
  bool dryRun = false;
  long deleted = 0;
  long usersRead = 0;
  std::string guard;  // --max-delete as given, for the swap line
  // The date of a swap cut short that this run completed before it went on
  // with its own night; empty when there was none.
  std::string completedOn;
};

}  // namespace qc

#endif  // QUILLCOUNT_RUN_VERDICT_H_
