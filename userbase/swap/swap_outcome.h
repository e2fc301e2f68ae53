// What became of a swap of the user base (a run's commit, the completion of
// one cut short, --restore): a typed account of what was done and found,
// from which the run alone makes the text and the exit status.
#ifndef QUILLCOUNT_USERBASE_SWAP_OUTCOME_H_
#define QUILLCOUNT_USERBASE_SWAP_OUTCOME_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "userbase/swap/journal.h"
#include "userbase/pairs.h"

namespace qc {

// Who carries the steps out.
enum class SwapActor {
  kCommit,    // a run putting its generation in place
  kRecovery,  // a run completing the swap an earlier one left
  kRestore,   // --restore
};

enum class SwapResult {
  kDone,               // every step done
  kRefused,            // nothing renamed: `refusal` says why
  kJournalNotWritten,  // nothing renamed: the journal could not be written (`error`)
  kLiveChanged,        // a check found a live file changed, or could not look at it
                       // (`failed`): what was renamed is undone
  kUndone,             // a step before the commit point failed (`failed`) and was undone
  kNotUndone,          // ... and renaming back failed too (`undo`): the journal is kept
  kCutShort,           // a step after the commit point failed (`failed`): the new
                       // generation is live, the journal is kept for the next run
  kWrittenByOther,     // a file the steps or their undo would have moved or removed
                       // next was written by another program since (`written`):
                       // nothing more was moved or removed, the journal is kept
};

// Why nothing was renamed.
enum class SwapRefusal {
  kNone,
  kCannotLook,    // `name` could not be looked at (`error`)
  kTempPresent,   // MAINT.TMP is there
  kOursMissing,   // `name`, a staged file of this run, is missing
  kKeptInTheWay,  // `name`, a .qc-old name, is there
  kMissing,       // --restore: `name` is missing
  kNotRegular,    // --restore: `name` is not a regular file
  kUneven,        // --restore: a generation's files hold different numbers of records
};

// What became of the journal.
enum class JournalEnd {
  kNone,          // there is none: never written, or removed (and synced)
  kGoneUnsynced,  // removed, but the directory sync failed (`journalError`)
  kKept,          // its removal failed (`journalError`)
  kLeft,          // kept on purpose, for the next run
};

// What stopped a step.
enum class StepStopped {
  kCallFailed,    // its rename, removal or sync failed
  kCouldNotLook,  // a name could not be looked at (or read) before its file moved
  kWritten,       // a name held a file another program wrote, or another file
  kUntold,        // a live file the run did not write, found half renamed: whether
                  // another program wrote to it cannot be told, so its rename was
                  // taken back
};

// A step that stopped the swap, with the system's error (0 for a check
// that found the live file changed).
struct FailedStep {
  size_t at = 0;
  JournalStep step;
  int error = 0;
  std::string changed;  // could not look at, or found changed: the name
  StepStopped by = StepStopped::kCallFailed;
  // The call that failed, as itself (a failed look at a name before a
  // rename is a failed stat, not a failed rename); not failed() for a check
  // that found a file changed.
  Failure failure;
};

// A name that could not be dealt with, and why.
struct NameError {
  std::string name;
  int error = 0;
};

struct SwapOutcome {
  SwapActor actor = SwapActor::kCommit;
  SwapResult result = SwapResult::kDone;
  SwapRefusal refusal = SwapRefusal::kNone;
  std::string name;  // the name a refusal is about
  int error = 0;     // a refusal's or the journal write's
  FailedStep failed;
  std::string written;  // kWrittenByOther: the name of the file another program wrote
  Rename undo;  // kNotUndone: the rename back that failed, with `undoError`
  int undoError = 0;
  Failure undoFailure;  // kNotUndone: the call that failed, as itself (a look, or the rename back)
  JournalEnd journalEnd = JournalEnd::kNone;
  int journalError = 0;
  std::vector<NameError> notRemoved;  // staged files left for the next run to remove
  Journal journal;  // the journal carried out (kNotUndone: its names are shown)
  // --restore: each pair's file sizes, live and backup.
  FileOffset sizes[kPairCount][2] = {{0, 0}, {0, 0}, {0, 0}};
};

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_OUTCOME_H_
