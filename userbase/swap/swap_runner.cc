#include "userbase/swap/swap_runner.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qc {
namespace {

// A broken invariant is a fault of this program: said, and the process
// ends there (the journal on the disk tells the next run what was done).
[[noreturn]] void InvariantBroken(SwapState state, const char* what) {
  const std::string text = std::string("quillcount: the swap's state ") + SwapStateName(state) +
                           " does not hold: " + what + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  abort();
}

bool Allowed(SwapState from, SwapState to) {
  switch (from) {
    case SwapState::kJournalled: return to != SwapState::kJournalled && to != SwapState::kUndone;
    case SwapState::kStepping:
      return to == SwapState::kCommitted || to == SwapState::kUndoing || to == SwapState::kStuck ||
             to == SwapState::kDone;
    case SwapState::kCommitted: return to == SwapState::kDone || to == SwapState::kStuck;
    case SwapState::kUndoing: return to == SwapState::kUndone || to == SwapState::kStuck;
    case SwapState::kDone:
    case SwapState::kUndone:
    case SwapState::kStuck: return false;
  }
  return false;
}

// Whether a report's rename was done already (a recovery after a power cut
// that kept it): its staged name is gone and its final name holds the file.
bool ReplaceDone(FileSystem& fs, StepTrack& track, const JournalStep& step) {
  FileStamp stamp;
  bool exists = false;
  return fs.LookAtName(step.to, stamp, exists).ok() && exists &&
         stamp.inode == track.holds[step.from].inode;
}

// The directories besides the user base's that the pairs' backup names lie
// in (a kept generation's): the renames back name them too.
std::vector<std::string> BackupDirectoriesOf(const Journal& journal) {
  std::vector<std::string> dirs;
  for (const std::string& backup : journal.backup) {
    const size_t slash = backup.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string dir = backup.substr(0, slash);
    bool seen = false;
    for (const std::string& other : dirs) seen = seen || other == dir;
    if (!seen) dirs.push_back(dir);
  }
  return dirs;
}

Failure FailureOfStep(Status status, const JournalStep& step) {
  switch (step.kind) {
    case StepKind::kRename:
    case StepKind::kReplace: return FailureOf(status, Op::kRename, step.from, step.to);
    case StepKind::kUnlink: return FailureOf(status, Op::kRemove, step.from);
    case StepKind::kSync: return FailureOf(status, Op::kSyncDir, step.from);
    case StepKind::kMkdir: return FailureOf(status, Op::kMakeDir, step.from);
    case StepKind::kRmdir: return FailureOf(status, Op::kRemoveDir, step.from);
    case StepKind::kCheck: break;
  }
  return FailureOf(status, Op::kStat, step.from);
}

}  // namespace

const char* SwapStateName(SwapState state) {
  switch (state) {
    case SwapState::kJournalled: return "journalled";
    case SwapState::kStepping: return "stepping";
    case SwapState::kCommitted: return "committed";
    case SwapState::kDone: return "done";
    case SwapState::kUndoing: return "undoing";
    case SwapState::kUndone: return "undone";
    case SwapState::kStuck: return "stuck";
  }
  return "?";
}

SwapPolicy PolicyOf(SwapActor actor) {
  SwapPolicy policy;
  policy.actor = actor;
  policy.reportMayBeDone = actor == SwapActor::kRecovery;
  policy.retriesAfterUndo = actor == SwapActor::kRecovery;
  return policy;
}

SwapRunner::SwapRunner(FileSystem& fs, const Journal& journal, SwapActor actor, StepTrack track,
                       size_t next)
    : fs_(fs), journal_(journal), policy_(PolicyOf(actor)), track_(std::move(track)), next_(next) {
  track_.movedBy.resize(journal_.steps.size());
  CheckInvariants();
}

void SwapRunner::Enter(SwapState next) {
  if (!Allowed(state_, next)) InvariantBroken(state_, SwapStateName(next));
  state_ = next;
  CheckInvariants();
}

void SwapRunner::CheckInvariants() const {
  const size_t steps = journal_.steps.size();
  if (track_.movedBy.size() != steps) InvariantBroken(state_, "a moved file noted for each step");
  if (next_ > steps) InvariantBroken(state_, "the next step within the steps");
  switch (state_) {
    case SwapState::kJournalled: break;
    case SwapState::kStepping:
      if (next_ > journal_.commitPoint) InvariantBroken(state_, "the commit point not passed");
      break;
    case SwapState::kCommitted:
      if (next_ < journal_.commitPoint) InvariantBroken(state_, "the commit point passed");
      break;
    case SwapState::kDone:
      if (next_ != steps) InvariantBroken(state_, "every step taken");
      break;
    case SwapState::kUndoing:
      if (next_ > journal_.commitPoint || undoNext_ > next_) {
        InvariantBroken(state_, "only steps before the commit point renamed back");
      }
      break;
    case SwapState::kUndone:
      if (undoNext_ != 0) InvariantBroken(state_, "every step renamed back");
      break;
    case SwapState::kStuck: break;
  }
}

// One step; false with why it stopped.
bool SwapRunner::Carry(const JournalStep& step, size_t at, StepStop& stop) {
  stop.at = at;
  NameHolds holds = NameHolds::kItsFile;
  NameState seen;
  if (step.kind == StepKind::kSync) {
    const Status synced = fs_.SyncDirectory(step.from);
    stop.failure = FailureOfStep(synced, step);
    return synced.ok();
  }
  // Every other step first looks at what its name holds.
  stop.name = step.from;
  stop.failure = LookAtTracked(fs_, track_, step.from, holds, &seen);
  if (stop.failure.failed()) {
    stop.cause = StopCause::kCouldNotLook;
    return false;
  }
  stop.cause = StopCause::kWritten;
  if (step.kind == StepKind::kCheck) {
    if (holds != NameHolds::kItsFile) return false;
    track_.holds[step.from] = seen;
    return true;
  }
  if (step.kind == StepKind::kMkdir) return MakeDirectory(step, at, holds, stop);
  if (holds == NameHolds::kAnother) return false;
  if (holds == NameHolds::kNothing &&
      (step.kind == StepKind::kUnlink || step.kind == StepKind::kRmdir ||
       (policy_.reportMayBeDone && step.kind == StepKind::kReplace && ReplaceDone(fs_, track_, step)))) {
    track_.movedBy[at] = track_.holds[step.from];
    ApplyStep(track_.holds, step);
    return true;
  }
  const NameState moved = track_.holds[step.from];
  Status status;
  switch (step.kind) {
    case StepKind::kRename: status = fs_.RenameNoReplace(step.from, step.to); break;
    case StepKind::kReplace: status = fs_.RenameReplacing(step.from, step.to); break;
    case StepKind::kUnlink:
      status = fs_.RemoveName(step.from);
      if (status.error == ENOENT) status = Status();
      break;
    case StepKind::kRmdir:
      status = fs_.RemoveDirectory(step.from);
      if (status.error == ENOENT) status = Status();
      break;
    case StepKind::kCheck:
    case StepKind::kSync:
    case StepKind::kMkdir: break;
  }
  if (!status.ok()) {
    // A rename that failed half-way the link + unlink way, and was taken
    // back, moved the file's time too.
    static_cast<void>(FollowOwnMove(fs_, track_, moved));
    stop.cause = StopCause::kCallFailed;
    stop.failure = FailureOfStep(status, step);
    return false;
  }
  track_.movedBy[at] = moved;
  ApplyStep(track_.holds, step);
  stop.failure = FollowOwnMove(fs_, track_, moved);
  if (!stop.failure.failed()) return true;
  // The step is done: the look that failed stops the steps after it.
  stop.at = at + 1;
  stop.cause = StopCause::kCouldNotLook;
  stop.name = stop.failure.name;
  return false;
}

// A directory made where nothing is called so; what it is then is what
// the later steps expect under its name.
bool SwapRunner::MakeDirectory(const JournalStep& step, size_t at, NameHolds holds, StepStop& stop) {
  if (holds != NameHolds::kNothing) return false;  // another program's name: stop.cause says written
  const Status made = fs_.MakeDirectory(step.from, kMadeDirectoryMode);
  if (!made.ok()) {
    stop.cause = StopCause::kCallFailed;
    stop.failure = FailureOfStep(made, step);
    return false;
  }
  NameState seen;
  NameHolds now = NameHolds::kNothing;
  stop.failure = LookAtTracked(fs_, track_, step.from, now, &seen);
  ApplyStep(track_.holds, step, seen);
  if (!stop.failure.failed()) return true;
  stop.at = at + 1;
  stop.cause = StopCause::kCouldNotLook;
  return false;
}

SwapOutcome SwapRunner::Run() {
  const size_t steps = journal_.steps.size();
  Enter(next_ < journal_.commitPoint ? SwapState::kStepping : SwapState::kCommitted);
  while (next_ < steps) {
    StepStop stop;
    const bool carried = Carry(journal_.steps[next_], next_, stop);
    next_ = carried ? next_ + 1 : stop.at;
    if (state_ == SwapState::kStepping && next_ >= journal_.commitPoint && next_ < steps) {
      Enter(SwapState::kCommitted);
    }
    CheckInvariants();
    if (!carried) return next_ == steps ? End(nullptr) : End(&stop);
  }
  return End(nullptr);
}

SwapOutcome SwapRunner::StopAt(const StepStop& stop) {
  next_ = stop.at;
  Enter(next_ < journal_.commitPoint ? SwapState::kStepping : SwapState::kCommitted);
  return End(&stop);
}

SwapOutcome SwapRunner::FinishUndo() {
  SwapOutcome outcome;
  outcome.actor = policy_.actor;
  outcome.journal = journal_;
  outcome.result = SwapResult::kUndone;
  Enter(SwapState::kUndoing);
  return UndoFrom(next_, nullptr, outcome);
}

SwapOutcome SwapRunner::End(const StepStop* stop) {
  SwapOutcome outcome;
  outcome.actor = policy_.actor;
  outcome.journal = journal_;
  if (!stop) {
    Enter(SwapState::kDone);
    EndJournal(outcome);
    return outcome;
  }
  const bool changed = stop->cause != StopCause::kCallFailed;
  outcome.failed = {stop->at, journal_.steps[stop->at], stop->failure.error, changed ? stop->name : "",
                    stop->cause, stop->failure};
  outcome.result = changed ? SwapResult::kLiveChanged : SwapResult::kUndone;
  if (stop->at >= journal_.commitPoint) {
    outcome.result = SwapResult::kCutShort;
    if (stop->cause == StopCause::kWritten) {
      outcome.result = SwapResult::kWrittenByOther;
      outcome.written = stop->name;
    }
    outcome.journalEnd = JournalEnd::kLeft;
    Enter(SwapState::kStuck);
    return outcome;
  }
  Enter(SwapState::kUndoing);
  return UndoFrom(stop->at, stop, outcome);
}

SwapOutcome SwapRunner::UndoFrom(size_t upTo, const StepStop* stop, SwapOutcome outcome) {
  track_.byContent = true;  // the files the run wrote are told by their bytes from now on
  undoNext_ = upTo;
  CheckInvariants();
  if (!UndoAllowed(upTo, outcome.written)) {
    outcome.result = SwapResult::kWrittenByOther;
    outcome.journalEnd = JournalEnd::kLeft;
    Enter(SwapState::kStuck);
    return outcome;
  }
  if (!RenameBack(upTo, outcome)) {
    outcome.journalEnd = JournalEnd::kLeft;
    Enter(SwapState::kStuck);
    return outcome;
  }
  Enter(SwapState::kUndone);
  // Each directory the renames back touched is synced before the journal
  // goes, the user base's last, with the journal's removal below.
  for (const std::string& dir : BackupDirectoriesOf(journal_)) static_cast<void>(fs_.SyncDirectory(dir));
  static_cast<void>(fs_.SyncDirectory("."));
  // A recovery that could not finish tries again next time, from the names
  // as the undo left them; only a file another program wrote, or may have
  // written, gives it up.
  if (policy_.retriesAfterUndo && stop && stop->cause != StopCause::kWritten &&
      stop->cause != StopCause::kUntold) {
    static_cast<void>(RewriteJournal(fs_, WithNamesAsNow(fs_, journal_)));
    outcome.journalEnd = JournalEnd::kLeft;
    return outcome;
  }
  EndJournal(outcome);
  // Should the journal come back after a power cut, it finds its files.
  if (outcome.journalEnd == JournalEnd::kNone) Discard(outcome);
  return outcome;
}

// Before the undo of the steps before `upTo` moves anything: whether every
// file it would move back is as expected; false with the name of one that
// is not.
bool SwapRunner::UndoAllowed(size_t upTo, std::string& written) {
  for (size_t i = 0; i < upTo; ++i) {
    if (!EffectOf(journal_.steps[i].kind).undone) continue;
    const NameState& moved = track_.movedBy[i];
    if (!moved.exists) continue;
    for (const auto& entry : track_.holds) {
      if (!entry.second.exists || entry.second.inode != moved.inode) continue;
      NameHolds holds = NameHolds::kItsFile;
      if (!LookAtTracked(fs_, track_, entry.first, holds).failed() && holds == NameHolds::kAnother) {
        written = entry.first;
        return false;
      }
    }
  }
  return true;
}

// Renames back, last first, every rename before `upTo`, each file checked
// as expected before it is moved; the journal says first that it is being
// undone. False with what stopped it in `outcome`.
bool SwapRunner::RenameBack(size_t upTo, SwapOutcome& outcome) {
  bool journalled = journal_.undoing && journal_.undoFrom >= upTo;
  while (undoNext_ > 0) {
    const size_t i = undoNext_ - 1;
    const JournalStep& step = journal_.steps[i];
    if (!EffectOf(step.kind).undone) {
      --undoNext_;
      continue;
    }
    if (!journalled) {
      Journal undoing = journal_;
      undoing.undoing = true;
      undoing.undoFrom = upTo;
      // Should it fail, the journal there tells of the swap as it was
      // before the undo, which the names then match less well: the undo
      // goes on, as it must not leave the user base half swapped.
      static_cast<void>(RewriteJournal(fs_, undoing));
      journalled = true;
    }
    NameHolds holds = NameHolds::kItsFile;
    Failure failed = LookAtTracked(fs_, track_, step.to, holds);
    if (!failed.failed() && holds == NameHolds::kAnother) {
      outcome.written = step.to;
      outcome.result = SwapResult::kWrittenByOther;
      return false;
    }
    const NameState moved = track_.holds[step.to];
    if (!failed.failed()) failed = FailureOf(fs_.RenameNoReplace(step.to, step.from), Op::kRenameBack, step.to, step.from);
    if (failed.failed()) {
      static_cast<void>(FollowOwnMove(fs_, track_, moved));
      outcome.undo = {step.to, step.from};
      outcome.undoError = failed.error;
      outcome.undoFailure = failed;
      outcome.result = SwapResult::kNotUndone;
      return false;
    }
    track_.holds[step.from] = moved;
    track_.holds[step.to] = NameState();
    static_cast<void>(FollowOwnMove(fs_, track_, moved));  // the next look goes without the time
    --undoNext_;
    CheckInvariants();
  }
  return true;
}

// Removes the staged files that are as the run left them; one another
// program wrote to is left where it is.
void SwapRunner::Discard(SwapOutcome& outcome) {
  std::vector<std::string> ours;
  for (const std::string& name : StagedNamesOf(journal_)) {
    NameHolds holds = NameHolds::kNothing;
    const Failure looked = LookAtTracked(fs_, track_, name, holds);
    if (looked.failed()) outcome.notRemoved.push_back({name, looked.error});
    else if (holds == NameHolds::kItsFile) ours.push_back(name);
  }
  DiscardStaged(fs_, ours, outcome);
}

// Removes the journal; how it went is noted in `outcome`.
void SwapRunner::EndJournal(SwapOutcome& outcome) {
  bool removed = false;
  const Status status = RemoveJournal(fs_, removed);
  outcome.journalError = status.error;
  if (status.ok()) outcome.journalEnd = JournalEnd::kNone;
  else outcome.journalEnd = removed ? JournalEnd::kGoneUnsynced : JournalEnd::kKept;
}

void DiscardStaged(FileSystem& fs, const std::vector<std::string>& staged, SwapOutcome& outcome) {
  for (const std::string& name : staged) {
    const Status removed = fs.RemoveName(name);
    if (!removed.ok() && removed.error != ENOENT) outcome.notRemoved.push_back({name, removed.error});
  }
}

SwapOutcome SwapRunner::NotJournalled(int error, bool inPlace) {
  SwapOutcome outcome;
  outcome.actor = policy_.actor;
  outcome.journal = journal_;
  outcome.result = SwapResult::kJournalNotWritten;
  outcome.error = error;
  if (inPlace) EndJournal(outcome);
  if (outcome.journalEnd == JournalEnd::kNone) Discard(outcome);
  return outcome;
}

SwapOutcome WriteAndCarryOut(FileSystem& fs, const Journal& journal, const FileStamp* liveRead,
                             SwapActor actor) {
  bool inPlace = false;
  const Status written = WriteJournal(fs, journal, inPlace);
  SwapRunner runner(fs, journal, actor, TrackAtStart(journal, liveRead), 0);
  return written.ok() ? runner.Run() : runner.NotJournalled(written.error, inPlace);
}

}  // namespace qc
