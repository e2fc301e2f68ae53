// What each name of a journal is expected to hold as the steps of its swap
// go, and the one rule by which a name is found to hold its file still: a
// file is moved or removed only while its name holds it so.
#ifndef QUILLCOUNT_USERBASE_SWAP_SWAP_TRACK_H_
#define QUILLCOUNT_USERBASE_SWAP_SWAP_TRACK_H_

#include <map>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/file_system.h"
#include "userbase/swap/journal.h"

namespace qc {

// The file each name holds, as the journal noted it and followed through
// the run's own renames (each moves the file's status-change time), and
// which file each step moved.
struct StepTrack {
  std::map<std::string, NameState> holds;
  std::vector<NameState> movedBy;  // by step: the file it moved (or removed)
  // A file the run wrote (one with a sum) is told by its bytes rather than
  // by its stamp: in an undo, and in every step of a later run, which
  // cannot know the times the earlier run's renames gave its files.
  bool byContent = false;
};

enum class NameHolds {
  kItsFile,  // the file the track expects, unwritten since
  kNothing,  // no file
  kAnother,  // another file, or that file written by another program
};

// What `name` holds against the track; the call that failed (the look at
// the name, or the open or a read of its bytes), or none with `holds` (and
// what the look saw in `seen`, when given).
Failure LookAtTracked(FileSystem& fs, const StepTrack& track, const std::string& name, NameHolds& holds,
                      NameState* seen = nullptr);

// After the run's own rename or removal of a name of `moved`: every name
// that holds that file takes its new status-change time, where only that
// moved. A write by another program in between shows in the size or the
// modification time (or the bytes, when they are told) and is left for the
// next look to find. Where a name cannot be looked at, its time is no
// longer known, and the failed look is given.
Failure FollowOwnMove(FileSystem& fs, StepTrack& track, const NameState& moved);

// The track of a journal none of whose steps was carried out; a commit
// gives the live files as it read them.
StepTrack TrackAtStart(const Journal& journal, const FileStamp* liveRead);

// The track of a journal whose first `done` steps were carried out by an
// earlier run (and, for a journal of an undo, whose files up to the step
// the undo began at were moved): a file those steps moved has lost the
// status-change time the journal noted.
StepTrack TrackAfter(const Journal& journal, size_t done);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_SWAP_TRACK_H_
