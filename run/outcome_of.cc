#include "run/outcome_of.h"

#include "platform/process.h"

namespace qc {
namespace {

// A commit or --restore, by what became of its swap.
RunEnd SwapEnd(const SwapOutcome& swap, std::string& subject) {
  const bool restore = swap.actor == SwapActor::kRestore;
  if (swap.result == SwapResult::kWrittenByOther) {
    subject = swap.written;
    return RunEnd::kWrittenByOther;
  }
  if (swap.journalEnd == JournalEnd::kLeft) return RunEnd::kSwapCutShort;
  switch (swap.result) {
    case SwapResult::kDone:
      if (swap.journalEnd == JournalEnd::kKept) return RunEnd::kSwappedJournalKept;
      if (swap.journalEnd == JournalEnd::kGoneUnsynced) return RunEnd::kSwapNotSynced;
      return restore ? RunEnd::kRestored : RunEnd::kSwapped;
    case SwapResult::kRefused:
      if (swap.refusal == SwapRefusal::kTempPresent) return RunEnd::kRefusedMaintTmp;
      return restore ? RunEnd::kRestoreRefused : RunEnd::kNotSwapped;
    case SwapResult::kJournalNotWritten:
      return restore ? RunEnd::kRestoreRefused : RunEnd::kNotSwapped;
    case SwapResult::kLiveChanged:
      if (swap.failed.error != 0) {
        subject = swap.failed.changed.empty() ? swap.failed.step.from : swap.failed.changed;
        return RunEnd::kStatFailed;
      }
      return RunEnd::kLiveChanged;
    case SwapResult::kUndone: return restore ? RunEnd::kRestoreRefused : RunEnd::kSwapUndone;
    case SwapResult::kNotUndone:
    case SwapResult::kCutShort:
    case SwapResult::kWrittenByOther: return RunEnd::kSwapCutShort;
  }
  return RunEnd::kSwapCutShort;
}

RunEnd EndOf(const Run& run, const PhaseResult& result, std::string& subject) {
  switch (result.ending) {
    case RunEnding::kNone: break;
    case RunEnding::kNotLocked: return RunEnd::kLockHeld;
    case RunEnding::kLockFailed: return RunEnd::kLockFailed;
    case RunEnding::kBulletinDirLocked: return RunEnd::kBulletinDirLocked;
    case RunEnding::kRecovery:
      return result.status == kExitOk ? RunEnd::kCompletedCutShort : RunEnd::kCutShortNotDone;
    case RunEnding::kMaintTmp: return RunEnd::kRefusedMaintTmp;
    case RunEnding::kKeptBackup: return RunEnd::kKeptBackupStays;
    case RunEnding::kStatFailed: return RunEnd::kStatFailed;
    case RunEnding::kOpenFailed: return RunEnd::kOpenFailed;
    case RunEnding::kTextPathRefused: return RunEnd::kTextPathRefused;
    case RunEnding::kOwnerNotKept: return RunEnd::kOwnerNotKept;
    case RunEnding::kInconsistent: return RunEnd::kInconsistent;
    case RunEnding::kReadFailed: return RunEnd::kReadFailed;
    case RunEnding::kDryRun:
      if (result.status == kExitSwapFailed) return RunEnd::kRefusedMaintTmp;
      return result.status == kExitOk ? RunEnd::kWouldSwap : RunEnd::kStoppedByGuard;
    case RunEnding::kWriteFailed: return RunEnd::kWriteFailed;
    case RunEnding::kLiveChanged: return RunEnd::kLiveChanged;
    case RunEnding::kGuard: return RunEnd::kStoppedByGuard;
    case RunEnding::kSwap:
    case RunEnding::kRestore: return SwapEnd(run.swap, subject);
    case RunEnding::kInterrupted: return RunEnd::kInterrupted;
  }
  return RunEnd::kSwapped;
}

}  // namespace

Outcome OutcomeOf(const Run& run, const PhaseResult& result) {
  Outcome outcome;
  outcome.subject = result.subject;
  outcome.end = EndOf(run, result, outcome.subject);
  outcome.status = result.status;
  // The process ends by the signal: the status a shell then gives is 128
  // and the signal's number.
  if (outcome.end == RunEnd::kInterrupted && NotedEndingSignal() != 0) {
    outcome.status = 128 + NotedEndingSignal();
  }
  outcome.dryRun = run.dash.dryRun;
  outcome.deleted = run.counts.deleted;
  outcome.usersRead = run.counts.usersRead;
  outcome.completedOn = run.completedOn;
  return outcome;
}

}  // namespace qc
