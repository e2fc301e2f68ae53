#include "userbase/swap/recovery.h"

#include <utility>

#include "platform/process.h"
#include "userbase/swap/swap_steps.h"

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
    if (!toMove || !expected.exists) continue;
    FileStamp stamp;
    bool exists = false;
    const Status looked = fs.LookAtName(live, stamp, exists);
    if (looked.ok() && exists && Unwritten(expected, StateOf(stamp, true), true)) continue;
    end.at = first;
    end.error = looked.error;
    end.changed = true;
    end.written = live;
    return false;
  }
  return true;
}

int64_t Nanoseconds(int64_t sec, int64_t nsec) { return sec * 1000000000 + nsec; }

// A file the earlier run renamed has lost the status-change time the
// journal noted, but it cannot have a later one than the directory's last
// change of names (that run's last rename) unless something was done to it
// since: a write, also one that set the modification time back. Such a
// file is never moved or removed. (Before anything of this run changes the
// directory. A rename sets the two times in the same moment, but the
// kernel may give a file that was looked at a finer time than the
// directory, which lags by up to a clock tick: hence the grain.)
void NoteWritesSinceTheCut(FileSystem& fs, const Journal& journal, size_t done, StepTrack& track) {
  constexpr int64_t kGrain = 50 * 1000 * 1000;
  FileStamp dir;
  if (!fs.StampOfPath(".", dir).ok()) return;
  const int64_t lastRename = Nanoseconds(dir.mtimeSec, dir.mtimeNsec);
  for (size_t i = 0; i < done && i < journal.steps.size(); ++i) {
    const NameState& moved = track.movedBy[i];
    if (!moved.exists || !EffectOf(journal.steps[i].kind).movesFrom) continue;
    for (const auto& entry : track.holds) {
      if (!entry.second.exists || entry.second.inode != moved.inode) continue;
      FileStamp now;
      bool exists = false;
      if (!fs.LookAtName(entry.first, now, exists).ok() || !exists || now.inode != moved.inode) continue;
      if (Nanoseconds(now.ctimeSec, now.ctimeNsec) > lastRename + kGrain) {
        track.writtenSince.insert(entry.first);
      }
    }
  }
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
  if (!MatchJournal(journal, actual, outcome.moment)) {
    outcome.result = RecoveryResult::kUnmatched;
    return outcome;
  }
  Account(outcome, actual);
  StepsEnd end;
  size_t first = outcome.moment.done;
  StepTrack track = TrackAfter(journal, first + (outcome.moment.midLink ? 1 : 0));
  NoteWritesSinceTheCut(fs, journal, first, track);
  // A second name of the journal, left where it was renamed into place the
  // link + unlink way.
  static_cast<void>(fs.RemoveName(kJournalStagingName));
  if (outcome.moment.midLink) {
    // Both names are on the file: removing the old one completes the rename.
    const Status removed = fs.RemoveName(journal.steps[first].from);
    if (!removed.ok()) {
      end.at = first;
      end.error = removed.error;
    }
    ++first;
  }
  if (end.error == 0 && LiveFilesUnwritten(fs, journal, first, track, end)) {
    end = CarryOut(fs, journal, first, nullptr, std::move(track));
  } else {
    end.track = std::move(track);
  }
  outcome.swap = EndSteps(fs, journal, end, SwapActor::kRecovery);
  const bool completed = outcome.swap.result == SwapResult::kDone &&
                         outcome.swap.journalEnd == JournalEnd::kNone;
  outcome.result = completed ? RecoveryResult::kCompleted : RecoveryResult::kStepsEnded;
  return outcome;
}

}  // namespace

RecoveryOutcome CompleteCutShortSwap(FileSystem& fs) {
  HoldSignals();
  RecoveryOutcome outcome = Recover(fs);
  ReleaseSignals();
  return outcome;
}

RecoveryOutcome ForeseeCutShortSwap(PretendFileSystem& fs) {
  RecoveryOutcome outcome = Recover(fs);
  outcome.foreseen = true;
  if (outcome.result == RecoveryResult::kCompleted) outcome.result = RecoveryResult::kWouldComplete;
  return outcome;
}

}  // namespace qc
