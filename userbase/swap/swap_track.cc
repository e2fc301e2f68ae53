#include "userbase/swap/swap_track.h"

#include "userbase/swap/content_check.h"

namespace qc {
namespace {

Failure LookAt(FileSystem& fs, const std::string& name, NameState& now) {
  FileStamp stamp;
  bool exists = false;
  const Status looked = fs.LookAtName(name, stamp, exists);
  now = StateOf(stamp, exists);
  return FailureOf(looked, Op::kStat, name);
}

StepTrack TrackOfNames(const Journal& journal) {
  StepTrack track;
  for (const JournalName& name : journal.names) {
    if (!name.report) track.holds[name.name] = name.start;
  }
  track.movedBy.resize(journal.steps.size());
  return track;
}

NameState MadeDirectory() {
  NameState made;
  made.exists = made.directory = true;
  return made;
}

void ForgetTimeOf(StepTrack& track, const NameState& moved) {
  if (!moved.exists) return;
  for (auto& entry : track.holds) {
    if (entry.second.exists && entry.second.inode == moved.inode) entry.second.ctimeKnown = false;
  }
}

}  // namespace

Failure LookAtTracked(FileSystem& fs, const StepTrack& track, const std::string& name, NameHolds& holds,
                      NameState* seen) {
  NameState now;
  const Failure looked = LookAt(fs, name, now);
  if (looked.failed()) return looked;
  if (seen) *seen = now;
  const auto it = track.holds.find(name);
  const NameState expected = it == track.holds.end() ? NameState() : it->second;
  if (!now.exists) {
    holds = NameHolds::kNothing;
  } else if (expected.directory) {
    holds = now.directory ? NameHolds::kItsFile : NameHolds::kAnother;
  } else if (!expected.exists || now.directory || now.inode != expected.inode) {
    holds = NameHolds::kAnother;
  } else if (track.byContent && expected.sum.known) {
    bool same = false;
    const Failure read = HoldsTheBytes(fs, name, expected.inode, expected.size, expected.sum.value, same);
    if (read.failed()) return read;
    holds = same ? NameHolds::kItsFile : NameHolds::kAnother;
  } else {
    holds = Unwritten(expected, now, true) ? NameHolds::kItsFile : NameHolds::kAnother;
  }
  return Failure();
}

Failure FollowOwnMove(FileSystem& fs, StepTrack& track, const NameState& moved) {
  Failure failed;
  if (!moved.exists) return failed;
  for (auto& entry : track.holds) {
    NameState& expected = entry.second;
    if (!expected.exists || expected.inode != moved.inode) continue;
    NameState now;
    const Failure looked = LookAt(fs, entry.first, now);
    if (looked.failed() || !now.exists) {
      expected.ctimeKnown = false;
      if (looked.failed() && !failed.failed()) failed = looked;
      continue;
    }
    if (FollowOwnStatusChange(expected, now)) expected.ctimeKnown = true;
  }
  return failed;
}

StepTrack TrackAtStart(const Journal& journal, const FileStamp* liveRead) {
  StepTrack track = TrackOfNames(journal);
  if (liveRead) {
    for (int p = 0; p < kPairCount; ++p) track.holds[journal.live[p]] = StateOf(liveRead[p], true);
  }
  return track;
}

StepTrack TrackAfter(const Journal& journal, size_t done) {
  StepTrack track = TrackOfNames(journal);
  track.byContent = true;
  // Only the live names' files keep the time the journal noted: the others
  // may have been renamed by the earlier run in a way a power cut took back
  // (which moves the time as a write does), and no other program writes to
  // them. A live file is told by its time until a step moves it.
  for (auto& entry : track.holds) {
    bool live = false;
    for (const std::string& name : journal.live) live = live || entry.first == name;
    if (!live) entry.second.ctimeKnown = false;
  }
  for (size_t i = 0; i < done && i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    if (EffectOf(step.kind).makesFrom) ApplyStep(track.holds, step, MadeDirectory());
    if (!EffectOf(step.kind).removesFrom) continue;
    const NameState file = track.holds[step.from];
    track.movedBy[i] = file;
    ApplyStep(track.holds, step, MadeDirectory());
    ForgetTimeOf(track, file);
  }
  // A journal of an undo: the steps from `done` up to where the undo began
  // were done and then undone, which moved their files' times too.
  std::map<std::string, NameState> ahead = track.holds;
  for (size_t i = done; journal.undoing && i < journal.undoFrom && i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    if (!EffectOf(step.kind).removesFrom) continue;
    ForgetTimeOf(track, ahead[step.from]);
    ApplyStep(ahead, step);
  }
  return track;
}

}  // namespace qc
