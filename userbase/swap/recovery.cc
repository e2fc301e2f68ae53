#include "userbase/swap/recovery.h"

#include <utility>

#include "platform/process.h"
#include "userbase/swap/swap_runner.h"
#include "userbase/swap/swap_track.h"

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

void Account(RecoveryOutcome& outcome, const NameMap& actual) {
  for (int p = 0; p < kPairCount; ++p) outcome.progress[p] = ProgressOf(outcome.journal, p, outcome.moment);
  for (size_t i = outcome.moment.done; i < outcome.journal.steps.size(); ++i) {
    const JournalStep& step = outcome.journal.steps[i];
    auto staged = actual.find(step.from);
    const bool left = staged != actual.end() && staged->second.exists;
    if (step.kind == StepKind::kReplace && left) outcome.placed.push_back(step.to);
  }
}

// Every live file a step still to be taken moves, checked against the
// journal before anything is touched, also where the earlier run's check
// of it passed: the BBS may have written to it since.
bool LiveFilesUnwritten(FileSystem& fs, const Journal& journal, size_t first, const StepTrack& track,
                        StepStop& stop) {
  for (const std::string& live : journal.live) {
    bool toMove = false;
    for (size_t i = first; i < journal.steps.size(); ++i) {
      const JournalStep& step = journal.steps[i];
      if (EffectOf(step.kind).removesFrom && step.from == live) toMove = true;
    }
    const auto expected = track.holds.find(live);
    if (!toMove || expected == track.holds.end() || !expected->second.exists) continue;
    NameHolds holds = NameHolds::kItsFile;
    const Failure looked = LookAtTracked(fs, track, live, holds);
    if (!looked.failed() && holds == NameHolds::kItsFile) continue;
    stop = {first, looked.failed() ? StopCause::kCouldNotLook : StopCause::kWritten, looked, live};
    return false;
  }
  return true;
}

// A journal of an undo whose rename back of step `at` was cut half-way the
// link + unlink way (both names on the file): removing the name it was
// renamed back from completes it.
SwapOutcome HalfRenameBackNotTaken(const Journal& journal, size_t at, const Failure& failed) {
  SwapOutcome outcome;
  outcome.actor = SwapActor::kRecovery;
  outcome.journal = journal;
  outcome.result = SwapResult::kNotUndone;
  outcome.undo = {journal.steps[at].to, journal.steps[at].from};
  outcome.undoError = failed.error;
  outcome.undoFailure = failed;
  outcome.journalEnd = JournalEnd::kLeft;
  return outcome;
}

// Whether a rename found half done is taken back rather than completed:
// one before the commit point that moves a live file the run did not write
// (it has no sum). Its bytes cannot tell whether the BBS wrote to it while
// both names were on it (the link moved its status-change time), so the
// live name keeps it, whatever it holds, and the swap is undone.
bool TakenBack(const Journal& journal, const SwapMoment& moment, const StepTrack& track) {
  if (!moment.midLink || journal.undoing || moment.done >= journal.commitPoint) return false;
  const JournalStep& step = journal.steps[moment.done];
  bool live = false;
  for (const std::string& name : journal.live) live = live || step.from == name;
  const auto file = track.holds.find(step.from);
  return live && file != track.holds.end() && !file->second.sum.known;
}

SwapOutcome CarryOutFrom(FileSystem& fs, const Journal& journal, const SwapMoment& moment) {
  // A rename cut half-way the link + unlink way has both names on the
  // file: removing the one it was leaving completes it, removing the one
  // it was going to takes it back. A swap goes on after it; an undo goes
  // back from before it, as does a swap whose rename is taken back.
  const bool half = moment.midLink;
  const bool takeBack = TakenBack(journal, moment, TrackAfter(journal, moment.done));
  const size_t next = moment.done + (half && !journal.undoing && !takeBack ? 1 : 0);
  const StepTrack track = TrackAfter(journal, next);
  SwapRunner runner(fs, journal, SwapActor::kRecovery, track, next);
  // A second name of the journal, left where it was renamed into place the
  // link + unlink way.
  static_cast<void>(fs.RemoveName(kJournalStagingName));
  if (half) {
    const JournalStep& step = journal.steps[moment.done];
    const std::string& removing = journal.undoing || takeBack ? step.to : step.from;
    const Failure removed = FailureOf(fs.RemoveName(removing), Op::kRemove, removing);
    if (removed.failed() && journal.undoing) return HalfRenameBackNotTaken(journal, moment.done, removed);
    if (removed.failed()) {
      SwapRunner stopped(fs, journal, SwapActor::kRecovery, track, moment.done);
      return stopped.StopAt({moment.done, StopCause::kCallFailed, removed, ""});
    }
    if (takeBack) return runner.StopAt({moment.done, StopCause::kUntold, Failure(), step.from});
  }
  if (journal.undoing) return runner.FinishUndo();
  StepStop stop;
  if (!LiveFilesUnwritten(fs, journal, next, track, stop)) return runner.StopAt(stop);
  return runner.Run();
}

RecoveryOutcome Recover(FileSystem& fs) {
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
  if (!MatchJournal(journal, actual, outcome.moment) ||
      (journal.undoing && outcome.moment.done > journal.undoFrom)) {
    outcome.result = RecoveryResult::kUnmatched;
    return outcome;
  }
  Account(outcome, actual);
  outcome.swap = CarryOutFrom(fs, journal, outcome.moment);
  const bool ended = outcome.swap.journalEnd == JournalEnd::kNone;
  if (journal.undoing && outcome.swap.result == SwapResult::kUndone && ended) {
    outcome.finishedUndo = true;  // the names hold the generation from before that swap
    return outcome;
  }
  const bool completed = outcome.swap.result == SwapResult::kDone && ended;
  outcome.result = completed ? RecoveryResult::kCompleted : RecoveryResult::kStepsEnded;
  return outcome;
}

}  // namespace

RecoveryOutcome CompleteCutShortSwap(FileSystem& fs) {
  const SignalHold hold;
  return Recover(fs);
}

RecoveryOutcome ForeseeCutShortSwap(PretendFileSystem& fs) {
  RecoveryOutcome outcome = Recover(fs);
  outcome.foreseen = true;
  if (outcome.result == RecoveryResult::kCompleted) outcome.result = RecoveryResult::kWouldComplete;
  return outcome;
}

}  // namespace qc
