// Carrying out a journal's steps, and undoing them when one fails before
// the commit point. The swap of a run, its completion by the next run and
// --restore all go through here.
#ifndef QUILLCOUNT_USERBASE_SWAP_STEPS_H_
#define QUILLCOUNT_USERBASE_SWAP_STEPS_H_

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"
#include "userbase/swap/journal.h"
#include "userbase/swap/swap_outcome.h"

namespace qc {

// What a commit expects of each pair's live file at its check: the file as
// the run read it.
struct LiveAtRead {
  FileStamp read[3];
};

// What each name of the journal is expected to hold as the steps go: the
// file as the run noted it, followed through the run's own renames (each
// moves the file's status-change time), and which file each step moved.
// A file is moved or removed only while its name holds it so.
struct StepTrack {
  std::map<std::string, NameState> holds;
  std::vector<NameState> movedBy;  // by step: the file it moved (or removed)
  // Names whose files were found written since they were noted, by what
  // their times tell (a recovery): never moved or removed.
  std::set<std::string> writtenSince;
};

// The track of a journal whose first `done` steps were carried out by an
// earlier run: the live files those steps did not move keep the
// status-change time the journal noted; every other file is known by its
// identity, size and modification time.
StepTrack TrackAfter(const Journal& journal, size_t done);

// Where carrying out the steps stopped.
struct StepsEnd {
  size_t at = 0;         // the step that stopped them; steps.size() when all were done
  int error = 0;         // its errno (0 for a check that found a file changed)
  bool changed = false;  // a check found a file changed (or could not look at it)
  std::string written;   // the name of the file found changed
  StepTrack track;       // as it stands when they stopped
};

// Carries out the journal's steps from `first`, from `track`. Before each
// rename or removal the name is checked to hold its file as expected. A
// commit gives what it read (`live`): each check step compares the live
// name with it. A recovery gives none: a check compares the live name with
// the track (from the journal).
StepsEnd CarryOut(FileSystem& fs, const Journal& journal, size_t first, const LiveAtRead* live,
                  StepTrack track);

// The track of a journal none of whose steps was carried out.
StepTrack TrackAtStart(const Journal& journal, const LiveAtRead* live);

// Ends a run of steps: removes the journal when all are done; before the
// commit point undoes what was done (each file checked before it is moved
// back); after it, keeps the journal for the next run.
SwapOutcome EndSteps(FileSystem& fs, const Journal& journal, const StepsEnd& end, SwapActor actor);

// Writes the journal and carries out its steps from the first.
SwapOutcome WriteAndCarryOut(FileSystem& fs, const Journal& journal, const LiveAtRead* live, SwapActor actor);

// Removes the staged files of a generation that will not be put in place;
// those that stay are noted in `outcome`.
void DiscardStaged(FileSystem& fs, const std::vector<std::string>& staged, SwapOutcome& outcome);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_STEPS_H_
