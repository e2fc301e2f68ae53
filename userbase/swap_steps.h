// Carrying out a journal's steps, and undoing them when one fails before
// the commit point. The swap of a run, its completion by the next run and
// --restore all go through here.
#ifndef QUILLCOUNT_USERBASE_SWAP_STEPS_H_
#define QUILLCOUNT_USERBASE_SWAP_STEPS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"
#include "userbase/journal.h"
#include "userbase/swap_outcome.h"

namespace qc {

// What a commit expects of each pair's live file at its check: the file as
// the run read it.
struct LiveAtRead {
  FileStamp read[3];
};

// Where carrying out the steps stopped.
struct StepsEnd {
  size_t at = 0;         // the step that stopped them; steps.size() when all were done
  int error = 0;         // its errno (0 for a check that found the live file changed)
  bool changed = false;  // a check step stopped them
};

// Carries out the journal's steps from `first`. A commit gives what it
// read (`live`): each check compares the live name with it, and the test
// hooks of the commit are called. A recovery gives none: a check compares
// the live name with what the journal noted.
StepsEnd CarryOut(FileSystem& fs, const Journal& journal, size_t first, const LiveAtRead* live);

// Ends a run of steps: removes the journal when all are done; before the
// commit point undoes what was done; after it, keeps the journal for the
// next run.
SwapOutcome EndSteps(FileSystem& fs, const Journal& journal, const StepsEnd& end, SwapActor actor);

// Writes the journal and carries out its steps from the first.
SwapOutcome WriteAndCarryOut(FileSystem& fs, const Journal& journal, const LiveAtRead* live, SwapActor actor);

// Removes the staged files of a generation that will not be put in place;
// those that stay are noted in `outcome`.
void DiscardStaged(FileSystem& fs, const std::vector<std::string>& staged, SwapOutcome& outcome);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_STEPS_H_
