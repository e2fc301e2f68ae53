#include "userbase/swap/swap_steps.h"

#include <errno.h>

#include <map>
#include <utility>

namespace qc {
namespace {

Status LookAt(FileSystem& fs, const std::string& name, NameState& now) {
  FileStamp stamp;
  bool exists = false;
  const Status looked = fs.LookAtName(name, stamp, exists);
  now = StateOf(stamp, exists);
  return looked;
}

// What a name holds against what the track expects of it.
enum class Held { kAsExpected, kAbsent, kChanged };
Status CheckHeld(FileSystem& fs, StepTrack& track, const std::string& name, Held& held) {
  NameState now;
  const Status looked = LookAt(fs, name, now);
  if (!looked.ok()) return looked;
  const NameState& expected = track.holds[name];
  if (!now.exists) held = Held::kAbsent;
  else if (track.writtenSince.count(name)) held = Held::kChanged;
  else held = expected.exists && Unwritten(expected, now, true) ? Held::kAsExpected : Held::kChanged;
  return looked;
}

// After the run's own rename or removal of a name of `moved`: every name
// that holds that file takes its new status-change time, where only that
// moved. A write by another program in between shows in the size or the
// modification time and is left for the next check to find. Where a name
// cannot be looked at, its time is no longer known (the checks go by the
// size and the modification time) and the failure is given with the name.
Status Follow(FileSystem& fs, StepTrack& track, const NameState& moved, std::string& failedName) {
  Status failed;
  if (!moved.exists) return failed;
  for (auto& entry : track.holds) {
    NameState& expected = entry.second;
    if (!expected.exists || expected.inode != moved.inode) continue;
    NameState now;
    const Status looked = LookAt(fs, entry.first, now);
    if (!looked.ok() || !now.exists) {
      expected.ctimeKnown = false;
      if (!looked.ok() && failed.ok()) {
        failed = looked;
        failedName = entry.first;
      }
      continue;
    }
    if (Unwritten(expected, now, false)) {
      expected.ctimeKnown = true;
      expected.ctimeSec = now.ctimeSec;
      expected.ctimeNsec = now.ctimeNsec;
    }
  }
  return failed;
}

// Whether a report's rename was done already (a recovery after a power cut
// that kept it): its staged name is gone and its final name holds the file.
bool ReplaceDone(FileSystem& fs, StepTrack& track, const JournalStep& step) {
  NameState now;
  return LookAt(fs, step.to, now).ok() && now.exists && now.inode == track.holds[step.from].inode;
}

// Before the undo of the first `upTo` steps moves anything: whether every
// file it would move is as expected; false with the name of one that is
// not.
bool UndoAllowed(FileSystem& fs, const Journal& journal, size_t upTo, StepTrack& track,
                 std::string& written) {
  for (size_t i = 0; i < upTo; ++i) {
    if (!EffectOf(journal.steps[i].kind).undone) continue;
    const NameState& moved = track.movedBy[i];
    if (!moved.exists) continue;
    for (auto& entry : track.holds) {
      if (!entry.second.exists || entry.second.inode != moved.inode) continue;
      Held held = Held::kAsExpected;
      if (CheckHeld(fs, track, entry.first, held).ok() && held == Held::kChanged) {
        written = entry.first;
        return false;
      }
    }
  }
  return true;
}

enum class UndoEnd { kDone, kFailed, kWritten };

// Renames back, last first, every rename among the first `upTo` steps, each
// file checked as expected before it is moved.
UndoEnd Undo(FileSystem& fs, const Journal& journal, size_t upTo, StepTrack& track,
             SwapOutcome& outcome) {
  for (size_t i = upTo; i-- > 0;) {
    const JournalStep& step = journal.steps[i];
    if (!EffectOf(step.kind).undone) continue;
    Held held = Held::kAsExpected;
    Status status = CheckHeld(fs, track, step.to, held);
    if (status.ok() && held == Held::kChanged) {
      outcome.written = step.to;
      return UndoEnd::kWritten;
    }
    const NameState moved = track.holds[step.to];
    if (status.ok()) status = fs.RenameNoReplace(step.to, step.from);
    if (!status.ok()) {
      std::string unlooked;
      static_cast<void>(Follow(fs, track, moved, unlooked));
      outcome.undo = {step.to, step.from};
      outcome.undoError = status.error;
      return UndoEnd::kFailed;
    }
    track.holds[step.from] = moved;
    track.holds[step.to] = NameState();
    std::string unlooked;
    static_cast<void>(Follow(fs, track, moved, unlooked));  // the next check goes without the time
  }
  return UndoEnd::kDone;
}

// The staged files of the journal: each staged pair's new file and each
// report's.
std::vector<std::string> StagedNamesOf(const Journal& journal) {
  std::vector<std::string> staged;
  for (int p = 0; p < 3; ++p) {
    if (!journal.staged[p]) continue;
    for (const JournalStep& step : journal.steps) {
      if (step.pair == p && step.kind == StepKind::kRename && step.to == journal.backup[p] &&
          step.from != kTempName) {
        staged.push_back(step.from);
      }
    }
  }
  for (const JournalStep& step : journal.steps) {
    if (step.kind == StepKind::kReplace) staged.push_back(step.from);
  }
  return staged;
}

// Removes the staged files that are as the run left them; one another
// program wrote to is left where it is.
void DiscardOurs(FileSystem& fs, const std::vector<std::string>& staged, StepTrack& track,
                 SwapOutcome& outcome) {
  std::vector<std::string> ours;
  for (const std::string& name : staged) {
    Held held = Held::kAbsent;
    const Status looked = CheckHeld(fs, track, name, held);
    if (!looked.ok()) outcome.notRemoved.push_back({name, looked.error});
    else if (held == Held::kAsExpected) ours.push_back(name);
  }
  DiscardStaged(fs, ours, outcome);
}

// Removes the journal; how it went is noted in `outcome`.
void EndJournal(FileSystem& fs, SwapOutcome& outcome) {
  bool removed = false;
  const Status status = RemoveJournal(fs, removed);
  outcome.journalError = status.error;
  if (status.ok()) outcome.journalEnd = JournalEnd::kNone;
  else outcome.journalEnd = removed ? JournalEnd::kGoneUnsynced : JournalEnd::kKept;
}

StepTrack TrackOfNames(const Journal& journal) {
  StepTrack track;
  for (const JournalName& name : journal.names) {
    if (!name.report) track.holds[name.name] = name.start;
  }
  track.movedBy.resize(journal.steps.size());
  return track;
}

}  // namespace

StepTrack TrackAtStart(const Journal& journal, const LiveAtRead* live) {
  StepTrack track = TrackOfNames(journal);
  if (live) {
    for (int p = 0; p < 3; ++p) track.holds[journal.live[p]] = StateOf(live->read[p], true);
  }
  return track;
}

StepTrack TrackAfter(const Journal& journal, size_t done) {
  StepTrack track = TrackOfNames(journal);
  // Only the live names' files keep the time the journal noted: the others
  // may have been renamed by the earlier run in a way a power cut took back
  // (which moves the time as a write does), and no other program writes to
  // them. A live file is checked by its time until a step moves it.
  for (auto& entry : track.holds) {
    bool live = false;
    for (const std::string& name : journal.live) live = live || entry.first == name;
    if (!live) entry.second.ctimeKnown = false;
  }
  for (size_t i = 0; i < done && i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    if (!EffectOf(step.kind).removesFrom) continue;
    const NameState moved = track.holds[step.from];
    track.movedBy[i] = moved;
    ApplyStep(track.holds, step);
    if (!moved.exists) continue;
    for (auto& entry : track.holds) {
      if (entry.second.exists && entry.second.inode == moved.inode) entry.second.ctimeKnown = false;
    }
  }
  return track;
}

void DiscardStaged(FileSystem& fs, const std::vector<std::string>& staged, SwapOutcome& outcome) {
  for (const std::string& name : staged) {
    const Status removed = fs.RemoveName(name);
    if (!removed.ok() && removed.error != ENOENT) outcome.notRemoved.push_back({name, removed.error});
  }
}

StepsEnd CarryOut(FileSystem& fs, const Journal& journal, size_t first, const LiveAtRead* live,
                  StepTrack track) {
  StepsEnd end;
  auto stop = [&](size_t at, int error, bool changed, const std::string& name) {
    end.at = at;
    end.error = error;
    end.changed = changed;
    end.written = name;
    end.track = std::move(track);
    return end;
  };
  track.movedBy.resize(journal.steps.size());
  for (size_t i = first; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    Status status;
    if (step.kind == StepKind::kCheck) {
      NameState now;
      status = LookAt(fs, step.from, now);
      if (!status.ok()) return stop(i, status.error, true, step.from);
      if (!now.exists || !Unwritten(track.holds[step.from], now, true)) {
        return stop(i, 0, true, step.from);
      }
      track.holds[step.from] = now;
      continue;
    }
    if (step.kind == StepKind::kSync) {
      status = fs.SyncDirectory(step.from);
      if (!status.ok()) return stop(i, status.error, false, "");
      continue;
    }
    // A rename or a removal: only of the file as expected.
    Held held = Held::kAsExpected;
    status = CheckHeld(fs, track, step.from, held);
    if (!status.ok()) return stop(i, status.error, true, step.from);
    if (held == Held::kChanged) return stop(i, 0, true, step.from);
    if (held == Held::kAbsent &&
        (step.kind == StepKind::kUnlink ||
         (!live && step.kind == StepKind::kReplace && ReplaceDone(fs, track, step)))) {
      track.movedBy[i] = track.holds[step.from];
      ApplyStep(track.holds, step);
      continue;
    }
    const NameState moved = track.holds[step.from];
    switch (step.kind) {
      case StepKind::kRename: status = fs.RenameNoReplace(step.from, step.to); break;
      case StepKind::kReplace: status = fs.RenameReplacing(step.from, step.to); break;
      case StepKind::kUnlink:
        status = fs.RemoveName(step.from);
        if (status.error == ENOENT) status = Status();
        break;
      default: break;
    }
    std::string unlooked;
    if (!status.ok()) {
      // A rename that failed half-way the link + unlink way, and was taken
      // back, moved the file's time too.
      static_cast<void>(Follow(fs, track, moved, unlooked));
      return stop(i, status.error, false, "");
    }
    track.movedBy[i] = moved;
    ApplyStep(track.holds, step);
    status = Follow(fs, track, moved, unlooked);
    // The step is done: the look that failed stops the steps after it.
    if (!status.ok()) return stop(i + 1, status.error, true, unlooked);
  }
  return stop(journal.steps.size(), 0, false, "");
}

SwapOutcome EndSteps(FileSystem& fs, const Journal& journal, const StepsEnd& end, SwapActor actor) {
  SwapOutcome outcome;
  outcome.actor = actor;
  outcome.journal = journal;
  if (end.at == journal.steps.size()) {
    EndJournal(fs, outcome);
    return outcome;
  }
  outcome.failed = {end.at, journal.steps[end.at], end.error, end.changed ? end.written : "", Failure()};
  outcome.result = end.changed ? SwapResult::kLiveChanged : SwapResult::kUndone;
  StepTrack track = end.track;
  if (end.at >= journal.commitPoint) {
    outcome.result = SwapResult::kCutShort;
    if (end.changed && end.error == 0) {
      outcome.result = SwapResult::kWrittenByOther;
      outcome.written = end.written;
    }
    outcome.journalEnd = JournalEnd::kLeft;
    return outcome;
  }
  if (!UndoAllowed(fs, journal, end.at, track, outcome.written)) {
    outcome.result = SwapResult::kWrittenByOther;
    outcome.journalEnd = JournalEnd::kLeft;
    return outcome;
  }
  switch (Undo(fs, journal, end.at, track, outcome)) {
    case UndoEnd::kDone: break;
    case UndoEnd::kFailed:
      outcome.result = SwapResult::kNotUndone;
      outcome.journalEnd = JournalEnd::kLeft;
      return outcome;
    case UndoEnd::kWritten:
      outcome.result = SwapResult::kWrittenByOther;
      outcome.journalEnd = JournalEnd::kLeft;
      return outcome;
  }
  static_cast<void>(fs.SyncDirectory("."));  // the journal's removal below is synced too
  // A recovery that could not finish tries again next time; only a live
  // file the BBS wrote to since makes it give the swap up.
  if (actor == SwapActor::kRecovery && (!end.changed || end.error != 0)) {
    outcome.journalEnd = JournalEnd::kLeft;
    return outcome;
  }
  EndJournal(fs, outcome);
  // Should the journal come back after a power cut, it finds its files.
  if (outcome.journalEnd == JournalEnd::kNone) DiscardOurs(fs, StagedNamesOf(journal), track, outcome);
  return outcome;
}

SwapOutcome WriteAndCarryOut(FileSystem& fs, const Journal& journal, const LiveAtRead* live, SwapActor actor) {
  bool inPlace = false;
  const Status written = WriteJournal(fs, journal, inPlace);
  if (!written.ok()) {
    SwapOutcome outcome;
    outcome.actor = actor;
    outcome.journal = journal;
    outcome.result = SwapResult::kJournalNotWritten;
    outcome.error = written.error;
    if (inPlace) EndJournal(fs, outcome);
    if (outcome.journalEnd == JournalEnd::kNone) {
      StepTrack track = TrackAtStart(journal, live);
      DiscardOurs(fs, StagedNamesOf(journal), track, outcome);
    }
    return outcome;
  }
  return EndSteps(fs, journal, CarryOut(fs, journal, 0, live, TrackAtStart(journal, live)), actor);
}

}  // namespace qc
