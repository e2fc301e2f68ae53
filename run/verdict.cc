/*
 * Decides how a run ended and what status that gives. SwapEndingOf reduces a swap's result,
 * refusal, journal and actor to one Ending, EndWith wraps an ending in a PhaseResult, and StatusOf
 * turns it into the exit status when PhaseResult::status asks. FailedCallOf and FailedUndoCallOf
 * pick out the calls to blame. The functions work from their arguments alone and keep no state.
 */
#include "run/verdict.h"

#include <utility>

#include "run/exit_status.h"
#include "userbase/file_names.h"

namespace qc {

// The switch has no default, so that a compiler can warn of an Ending without a status.
int StatusOf(Ending ending) {
  switch (ending) {
    case Ending::kNone:
    case Ending::kSwapped:
    case Ending::kWouldSwap:
    case Ending::kRestored:
    case Ending::kListed:
    case Ending::kCompletedCutShort: return kExitOk;
    case Ending::kLockHeld:
    case Ending::kBulletinDirLocked:
    case Ending::kLockFailed:
    case Ending::kOwnerNotBecome:
    case Ending::kKeptBackupStays:
    case Ending::kStatFailed:
    case Ending::kOpenFailed:
    case Ending::kCreateFailed:
    case Ending::kTextPathRefused:
    case Ending::kOwnerNotKept:
    case Ending::kInconsistent:
    case Ending::kReadFailed:
    case Ending::kWriteFailed:
    case Ending::kLiveChanged:
    case Ending::kGuard:
    case Ending::kInterrupted:
    case Ending::kOursMissing:
    case Ending::kKeptInTheWay:
    case Ending::kKeptDirNotDir:
    case Ending::kKeptDirNotWritable:
    case Ending::kRestoreMissing:
    case Ending::kRestoreNotRegular:
    case Ending::kRestoreUneven:
    case Ending::kRestoreNotWhole:
    case Ending::kRestoreNotOurs:
    case Ending::kJournalNotWritten: return kExitStopped;
    // These need someone's attention or another run to settle them, even where no file was
    // renamed, as with MAINT.TMP present.
    case Ending::kMaintTmp:
    case Ending::kJournalUnusable:
    case Ending::kJournalUnmatched:
    case Ending::kJournalKeptUnwritten:
    case Ending::kSwapNotSynced:
    case Ending::kSwapJournalKept:
    case Ending::kSwapUndone:
    case Ending::kSwapUndoneJournalKept:
    case Ending::kSwapNotUndone:
    case Ending::kSwapCutShort:
    case Ending::kWrittenByOther:
    case Ending::kRecoveryUndone: return kExitSwapFailed;
    case Ending::kCommandLine: return kExitCommandLine;
  }
  // For a value outside the enumeration: it counts as a failed swap, not as a success.
  return kExitSwapFailed;
}

// Goes by the status, so it also holds for a swap that was begun and wholly undone, as with
// kLiveChanged.
bool StopsBeforeAnyChange(Ending ending) { return StatusOf(ending) == kExitStopped; }

PhaseResult EndWith(Ending ending, std::string message, std::string subject) {
  PhaseResult result;
  // Derived from the ending, so the two cannot contradict each other.
  result.ends = ending != Ending::kNone;
  result.ending = ending;
  result.message = std::move(message);
  result.subject = std::move(subject);
  return result;
}

namespace {

Ending RefusalEnding(SwapRefusal refusal) {
  switch (refusal) {
    case SwapRefusal::kNone: break;
    case SwapRefusal::kCannotLook: return Ending::kStatFailed;
    case SwapRefusal::kTempPresent: return Ending::kMaintTmp;
    case SwapRefusal::kOursMissing: return Ending::kOursMissing;
    case SwapRefusal::kKeptInTheWay: return Ending::kKeptInTheWay;
    case SwapRefusal::kMissing: return Ending::kRestoreMissing;
    case SwapRefusal::kNotRegular: return Ending::kRestoreNotRegular;
    case SwapRefusal::kUneven: return Ending::kRestoreUneven;
  }
  // A refusal without a reason still has to end the run, and as one that changed nothing.
  return Ending::kStatFailed;
}

}  // namespace

Ending SwapEndingOf(const SwapOutcome& outcome) {
  const bool recovery = outcome.actor == SwapActor::kRecovery;
  switch (outcome.result) {
    case SwapResult::kDone:
      // The journal is looked at before the actor: a restore that is done but left its journal
      // behind is not told as kRestored, and its status is 255 instead of 0.
      if (outcome.journalEnd == JournalEnd::kKept) return Ending::kSwapJournalKept;
      if (outcome.journalEnd == JournalEnd::kGoneUnsynced) return Ending::kSwapNotSynced;
      if (outcome.actor == SwapActor::kRestore) return Ending::kRestored;
      return recovery ? Ending::kCompletedCutShort : Ending::kSwapped;
    case SwapResult::kRefused: return RefusalEnding(outcome.refusal);
    case SwapResult::kJournalNotWritten:
      return outcome.journalEnd == JournalEnd::kKept ? Ending::kJournalKeptUnwritten
                                                     : Ending::kJournalNotWritten;
    case SwapResult::kWrittenByOther: return Ending::kWrittenByOther;
    case SwapResult::kCutShort: return Ending::kSwapCutShort;
    case SwapResult::kNotUndone: return Ending::kSwapNotUndone;
    case SwapResult::kUndone:
    // The order of the tests below matters. A commit that met a write by the BBS and was undone
    // ends as kLiveChanged, status 1; if its journal could not be removed, the earlier test makes
    // it kSwapUndoneJournalKept, status 255, because the next run still has a journal to deal
    // with.
    case SwapResult::kLiveChanged:
      // A recovery that could not finish keeps its journal and tries again.
      if (recovery && outcome.journalEnd == JournalEnd::kLeft) return Ending::kRecoveryUndone;
      if (outcome.journalEnd == JournalEnd::kKept) return Ending::kSwapUndoneJournalKept;
      if (outcome.result == SwapResult::kUndone) return Ending::kSwapUndone;
      // A look that failed does not show that anything was written, so it is told as a failed
      // stat, for a recovery too.
      if (outcome.failed.by == StepStopped::kCouldNotLook) return Ending::kStatFailed;
      // A recovery that undid the swap, so that the BBS's write is kept,
      // lets the run go on as a night.
      return recovery ? Ending::kNone : Ending::kLiveChanged;
  }
  return Ending::kSwapCutShort;
}

// Refusals and journal failures keep only an error number and perhaps a name, so the Failure is
// put together here; for a stopped step it was stored when the step failed. The caller has to ask
// failed() before using the result.
Failure FailedCallOf(const SwapOutcome& outcome) {
  switch (outcome.result) {
    case SwapResult::kDone: return Failure();
    case SwapResult::kRefused:
      if (outcome.refusal != SwapRefusal::kCannotLook) return Failure();
      return FailureOf(Status{outcome.error}, Op::kStat, outcome.name);
    case SwapResult::kJournalNotWritten:
      return FailureOf(Status{outcome.error}, Op::kWrite, kJournalName);
    default: break;
  }
  // The engine names the call that stopped a step as itself; a check that
  // found a file written names none.
  if (outcome.failed.by == StepStopped::kWritten) return Failure();
  return outcome.failed.failure;
}

Failure FailedUndoCallOf(const SwapOutcome& outcome) {
  // The undo's failure counts only when the result says that the undo failed; otherwise the field
  // is not looked at.
  return outcome.result == SwapResult::kNotUndone ? outcome.undoFailure : Failure();
}

}  // namespace qc
