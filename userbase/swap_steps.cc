#include "userbase/swap_steps.h"

#include <errno.h>

#include <map>

#include "userbase/live_file.h"

namespace qc {
namespace {

const NameState* StartOf(const Journal& journal, const std::string& name) {
  for (const JournalName& entry : journal.names) {
    if (entry.name == name) return &entry.start;
  }
  return nullptr;
}

// Whether the live name of a check step still holds the file read: the one
// the run opened (a commit: `read`), or the one the journal noted (a
// recovery).
Status CheckLive(FileSystem& fs, const Journal& journal, const JournalStep& step, const FileStamp* read,
                 bool& same) {
  if (read) return StillAsRead(fs, step.from, *read, nullptr, same);
  FileStamp now;
  bool exists = false;
  const Status looked = fs.LookAtName(step.from, now, exists);
  if (!looked.ok()) return looked;
  const NameState* start = StartOf(journal, step.from);
  const NameState state = StateOf(now, exists);
  same = start && exists && SameIdentity(*start, state) && start->mtimeSec == state.mtimeSec &&
         start->mtimeNsec == state.mtimeNsec;
  return looked;
}

// What a commit expects of the live files at their checks: each as the run
// read it, and which file each name of the journal holds as the steps go.
// A name the commit renames or removes may be another name (a hard link)
// of a live file whose check is still to come; the status-change time that
// step moves is the commit's own, and the check expects it.
struct LiveExpected {
  LiveAtRead live;
  size_t check[3] = {0, 0, 0};  // the index of each pair's check step
  std::map<std::string, NameState> holds;
};

void StartExpecting(const Journal& journal, const LiveAtRead& live, LiveExpected& expected) {
  expected.live = live;
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    if (step.kind == StepKind::kCheck && step.pair >= 0 && step.pair < 3) expected.check[step.pair] = i;
  }
  for (const JournalName& name : journal.names) {
    if (!name.report) expected.holds[name.name] = name.start;
  }
}

// After step `done` of the journal.
void FollowStep(FileSystem& fs, const Journal& journal, size_t done, LiveExpected& expected) {
  const JournalStep& step = journal.steps[done];
  if (!EffectOf(step.kind).removesFrom) return;
  const NameState moved = expected.holds[step.from];
  ApplyStep(expected.holds, step);
  if (!moved.exists) return;
  for (int p = 0; p < 3; ++p) {
    FileStamp& read = expected.live.read[p];
    if (expected.check[p] < done || read.device != moved.device || read.inode != moved.inode) {
      continue;
    }
    FileStamp now;
    bool exists = false;
    if (fs.LookAtName(journal.live[p], now, exists).ok() && exists) {
      FollowOwnStatusChange(read, now);
    }
  }
}

// Renames back, last first, every rename among the first `upTo` steps.
bool Undo(FileSystem& fs, const Journal& journal, size_t upTo, SwapOutcome& outcome) {
  for (size_t i = upTo; i-- > 0;) {
    const JournalStep& step = journal.steps[i];
    if (!EffectOf(step.kind).undone) continue;
    const Status renamed = fs.RenameNoReplace(step.to, step.from);
    if (!renamed.ok()) {
      outcome.undo = {step.to, step.from};
      outcome.undoError = renamed.error;
      return false;
    }
  }
  return true;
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

// Removes the journal; how it went is noted in `outcome`.
void EndJournal(FileSystem& fs, SwapOutcome& outcome) {
  bool removed = false;
  const Status status = RemoveJournal(fs, removed);
  outcome.journalError = status.error;
  if (status.ok()) outcome.journalEnd = JournalEnd::kNone;
  else outcome.journalEnd = removed ? JournalEnd::kGoneUnsynced : JournalEnd::kKept;
}

}  // namespace

void DiscardStaged(FileSystem& fs, const std::vector<std::string>& staged, SwapOutcome& outcome) {
  for (const std::string& name : staged) {
    const Status removed = fs.RemoveName(name);
    if (!removed.ok() && removed.error != ENOENT) outcome.notRemoved.push_back({name, removed.error});
  }
}

StepsEnd CarryOut(FileSystem& fs, const Journal& journal, size_t first, const LiveAtRead* live) {
  LiveExpected expected;
  if (live) StartExpecting(journal, *live, expected);
  for (size_t i = first; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    Status status;
    switch (step.kind) {
      case StepKind::kCheck: {
        bool same = false;
        status = CheckLive(fs, journal, step, live ? &expected.live.read[step.pair] : nullptr, same);
        if (!status.ok() || !same) return {i, status.error, true};
        break;
      }
      case StepKind::kRename:
        status = fs.RenameNoReplace(step.from, step.to);
        break;
      case StepKind::kReplace: status = fs.RenameReplacing(step.from, step.to); break;
      case StepKind::kUnlink:
        status = fs.RemoveName(step.from);
        if (status.error == ENOENT) status = Status();
        break;
      case StepKind::kSync: status = fs.SyncDirectory(step.from); break;
    }
    if (!status.ok()) return {i, status.error, false};
    if (live) FollowStep(fs, journal, i, expected);
  }
  return {journal.steps.size(), 0, false};
}

SwapOutcome EndSteps(FileSystem& fs, const Journal& journal, const StepsEnd& end, SwapActor actor) {
  SwapOutcome outcome;
  outcome.actor = actor;
  outcome.journal = journal;
  if (end.at == journal.steps.size()) {
    EndJournal(fs, outcome);
    return outcome;
  }
  outcome.failed = {end.at, journal.steps[end.at], end.error};
  outcome.result = end.changed ? SwapResult::kLiveChanged : SwapResult::kUndone;
  if (end.at >= journal.commitPoint) {
    outcome.result = SwapResult::kCutShort;
    outcome.journalEnd = JournalEnd::kLeft;
    return outcome;
  }
  if (!Undo(fs, journal, end.at, outcome)) {
    outcome.result = SwapResult::kNotUndone;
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
  if (outcome.journalEnd == JournalEnd::kNone) DiscardStaged(fs, StagedNamesOf(journal), outcome);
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
    if (outcome.journalEnd == JournalEnd::kNone) DiscardStaged(fs, StagedNamesOf(journal), outcome);
    return outcome;
  }
  return EndSteps(fs, journal, CarryOut(fs, journal, 0, live), actor);
}

}  // namespace qc
