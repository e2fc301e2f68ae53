/*
 * Completes a swap that was cut short, going forward from its journal. Recover reads the journal,
 * looks at the names it mentions and matches the two to find how many steps were done. It then
 * finishes a half-made rename, checks that the live files still to be moved are unwritten, and
 * carries out the remaining steps. Every path that begins changing names ends in EndSteps, whose
 * result decides between kCompleted and kStepsEnded.
 */
#include "userbase/recovery.h"

#include <utility>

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

// Works from the names as they were found, before any step is carried out, so a dry run reports
// the same account.
void Account(RecoveryOutcome& outcome, const NameMap& actual) {
  for (int p = 0; p < 3; ++p) outcome.progress[p] = ProgressOf(outcome.journal, p, outcome.moment);
  for (size_t i = outcome.moment.done; i < outcome.journal.steps.size(); ++i) {
    const JournalStep& step = outcome.journal.steps[i];
    auto staged = actual.find(step.from);
    const bool left = staged != actual.end() && staged->second.exists;
    if (step.kind == StepKind::kReplace && left) outcome.placed.push_back(step.to);
  }
}

// Every pair still to swap, its live file checked against the journal
// before anything is touched, also where the earlier run's check of it
// passed: the BBS may have written to it since.
bool LiveFilesUnwritten(FileSystem& fs, const Journal& journal, size_t first, StepTrack& track,
                        StepsEnd& end) {
  for (int p = 0; p < 3; ++p) {
    const std::string& live = journal.live[p];
    bool toMove = false;
    for (size_t i = first; i < journal.steps.size(); ++i) {
      const JournalStep& step = journal.steps[i];
      if (step.pair == p && EffectOf(step.kind).removesFrom && step.from == live) toMove = true;
    }
    const NameState& expected = track.holds[live];
    // A live file that no remaining step moves away, or that is not expected to exist by now, has
    // nothing to check.
    if (!toMove || !expected.exists) continue;
    FileStamp stamp;
    bool exists = false;
    const Status looked = fs.LookAtName(live, stamp, exists);
    if (looked.ok() && exists && Unwritten(expected, StateOf(stamp, true), true)) continue;
    // A failed look, a missing name and a changed file all stop the recovery here, with no
    // remaining step begun.
    end.at = first;
    end.error = looked.error;
    end.changed = true;
    end.written = live;
    return false;
  }
  return true;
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
  Account(outcome, actual);
  // A dry run must leave before the first RemoveName below.
  if (dryRun) {
    outcome.result = RecoveryResult::kWouldComplete;
    return outcome;
  }
  // A second name of the journal, left where it was renamed into place the
  // link + unlink way.
  static_cast<void>(fs.RemoveName(kJournalStagingName));
  StepsEnd end;
  size_t first = outcome.moment.done;
  // With done = 4 and midLink set, step 4 has its file under both names; dropping the old one
  // finishes it, and the work goes on at step 5.
  if (outcome.moment.midLink) {
    // Both names are on the file: removing the old one completes the rename.
    const Status removed = fs.RemoveName(journal.steps[first].from);
    if (!removed.ok()) {
      end.at = first;
      end.error = removed.error;
    }
    ++first;
  }
  StepTrack track = TrackAfter(journal, first);
  // The check covers all pairs before CarryOut moves the first file, so a written live file is
  // noticed while the remaining steps are still untouched.
  if (end.error == 0 && LiveFilesUnwritten(fs, journal, first, track, end)) {
    end = CarryOut(fs, journal, first, nullptr, std::move(track));
  } else {
    end.track = std::move(track);
  }
  outcome.swap = EndSteps(fs, journal, end, SwapActor::kRecovery);
  // Steps that all succeeded are not enough: a journal still present afterwards also makes the
  // result kStepsEnded.
  const bool completed = outcome.swap.result == SwapResult::kDone &&
                         outcome.swap.journalEnd == JournalEnd::kNone;
  outcome.result = completed ? RecoveryResult::kCompleted : RecoveryResult::kStepsEnded;
  return outcome;
}

}  // namespace

RecoveryOutcome CompleteCutShortSwap(FileSystem& fs, bool dryRun) {
  // Signals are held around the whole of Recover, so each of its early returns still passes
  // through the release below.
  if (!dryRun) HoldSignals();
  RecoveryOutcome outcome = Recover(fs, dryRun);
  if (!dryRun) ReleaseSignals();
  return outcome;
}

}  // namespace qc
