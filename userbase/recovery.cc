#include "userbase/recovery.h"

#include "platform/process.h"
#include "userbase/swap_steps.h"

namespace qc {
namespace {

PairProgress ProgressOf(const Journal& journal, int pair, const SwapMoment& moment) {
  bool before = false, after = false;
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    if (step.pair != pair || !EffectOf(step.kind).undone) continue;
    if (i < moment.done) before = true;
    else if (i == moment.done && moment.midLink) before = after = true;
    else after = true;
  }
  if (before && after) return PairProgress::kHalf;
  return before ? PairProgress::kDone : PairProgress::kNotBegun;
}

void Account(RecoveryOutcome& outcome) {
  for (int p = 0; p < 3; ++p) outcome.progress[p] = ProgressOf(outcome.journal, p, outcome.moment);
  for (size_t i = outcome.moment.done; i < outcome.journal.steps.size(); ++i) {
    const JournalStep& step = outcome.journal.steps[i];
    if (step.kind == StepKind::kReplace) outcome.placed.push_back(step.to);
  }
}

RecoveryOutcome Recover(FileSystem& fs, bool dryRun) {
  RecoveryOutcome outcome;
  Journal& journal = outcome.journal;
  outcome.read = ReadJournal(fs, journal);
  switch (outcome.read.found) {
    case JournalFound::kNone: return outcome;
    case JournalFound::kFailed: outcome.result = RecoveryResult::kCannotTell; return outcome;
    case JournalFound::kUnreadable: outcome.result = RecoveryResult::kUnusable; return outcome;
    case JournalFound::kRead: break;
  }
  NameMap actual;
  const Status looked = LookAtJournalNames(fs, journal, actual, outcome.name);
  if (!looked.ok()) {
    outcome.result = RecoveryResult::kCannotLook;
    outcome.error = looked.error;
    return outcome;
  }
  if (!MatchJournal(journal, actual, outcome.moment)) {
    outcome.result = RecoveryResult::kUnmatched;
    return outcome;
  }
  Account(outcome);
  if (dryRun) {
    outcome.result = RecoveryResult::kWouldComplete;
    return outcome;
  }
  // A second name of the journal, left where it was renamed into place the
  // link + unlink way.
  static_cast<void>(fs.RemoveName(kJournalStagingName));
  StepsEnd end;
  size_t first = outcome.moment.done;
  if (outcome.moment.midLink) {
    // Both names are on the file: removing the old one completes the rename.
    const Status removed = fs.RemoveName(journal.steps[first].from);
    if (!removed.ok()) end = {first, removed.error, false};
    ++first;
  }
  if (end.error == 0) end = CarryOut(fs, journal, first, nullptr);
  outcome.swap = EndSteps(fs, journal, end, SwapActor::kRecovery);
  const bool completed = outcome.swap.result == SwapResult::kDone &&
                         outcome.swap.journalEnd == JournalEnd::kNone;
  outcome.result = completed ? RecoveryResult::kCompleted : RecoveryResult::kStepsEnded;
  return outcome;
}

}  // namespace

RecoveryOutcome CompleteCutShortSwap(FileSystem& fs, bool dryRun) {
  if (!dryRun) HoldSignals();
  RecoveryOutcome outcome = Recover(fs, dryRun);
  if (!dryRun) ReleaseSignals();
  return outcome;
}

}  // namespace qc
