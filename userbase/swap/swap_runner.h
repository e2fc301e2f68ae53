// Carrying out a journal's steps, and undoing them when one fails before
// the commit point: the one runner of a swap. The swap of a run, its
// completion by the next run and --restore all go through here; each is
// an actor with its policy, and the runner moves through named states,
// its invariants checked after every step:
//
//   journalled -> stepping -> committed -> done
//                     |           |
//                     v           v
//                  undoing -> undone   stuck (the journal kept for the next run)
//                     |
//                     v
//                   stuck
//
// A new kind of step is added in journal.h (StepKind, EffectOf and its
// word) and carried out in SwapRunner::Carry; nothing else goes by kind.
#ifndef QUILLCOUNT_USERBASE_SWAP_SWAP_RUNNER_H_
#define QUILLCOUNT_USERBASE_SWAP_SWAP_RUNNER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/file_system.h"
#include "userbase/swap/journal.h"
#include "userbase/swap/swap_outcome.h"
#include "userbase/swap/swap_track.h"

namespace qc {

// The permission bits a directory a swap makes is given, under the umask.
constexpr ModeBits kMadeDirectoryMode = 0777;

enum class SwapState {
  kJournalled,  // the journal is in place, no step taken
  kStepping,    // steps before the commit point
  kCommitted,   // the new generation is live: what fails now is finished by the next run
  kDone,        // every step taken
  kUndoing,     // renaming back, the journal saying so
  kUndone,      // every name back as before the swap
  kStuck,       // stopped with the journal kept, for the next run
};
const char* SwapStateName(SwapState state);

// How an actor's swap goes where the actors differ.
struct SwapPolicy {
  SwapActor actor = SwapActor::kCommit;
  // A report's rename that a power cut kept is found done, not missing (a
  // later run completing a swap).
  bool reportMayBeDone = false;
  // After an undo the journal stays, written again for the names as they
  // are, so that the next run tries the swap again; only a file another
  // program wrote, or may have written, gives the swap up (a later run
  // completing one).
  bool retriesAfterUndo = false;
};
SwapPolicy PolicyOf(SwapActor actor);

using StopCause = StepStopped;
struct StepStop {
  size_t at = 0;  // the step that stopped them
  StopCause cause = StopCause::kCallFailed;
  Failure failure;
  std::string name;
};

class SwapRunner {
 public:
  // The journal in place, its first `next` steps taken (by this run or an
  // earlier one), the names as `track` expects.
  SwapRunner(FileSystem& fs, const Journal& journal, SwapActor actor, StepTrack track, size_t next);

  // Takes the steps from `next`, then ends the swap: the journal removed
  // when all are done; before the commit point, what was done undone (each
  // file checked before it is moved back, the journal written again first
  // so that it says so); after it, the journal kept for the next run.
  SwapOutcome Run();
  // Ends the swap as stopped at `stop` before any step of this runner.
  SwapOutcome StopAt(const StepStop& stop);
  // A journal of an undo: renames back what is still to be renamed back,
  // then removes the journal and this run's staged files.
  SwapOutcome FinishUndo();
  // The journal could not be written (`error`; `inPlace`: only the sync of
  // its directory failed): no step is taken, the staged files are removed.
  SwapOutcome NotJournalled(int error, bool inPlace);

  SwapState state() const { return state_; }

 private:
  bool Carry(const JournalStep& step, size_t at, StepStop& stop);
  bool MakeDirectory(const JournalStep& step, size_t at, NameHolds holds, StepStop& stop);
  SwapOutcome End(const StepStop* stop);
  SwapOutcome UndoFrom(size_t upTo, const StepStop* stop, SwapOutcome outcome);
  bool UndoAllowed(size_t upTo, std::string& written);
  bool RenameBack(size_t upTo, SwapOutcome& outcome);
  void Discard(SwapOutcome& outcome);
  void EndJournal(SwapOutcome& outcome);
  void Enter(SwapState next);
  void CheckInvariants() const;

  FileSystem& fs_;
  Journal journal_;
  SwapPolicy policy_;
  StepTrack track_;
  SwapState state_ = SwapState::kJournalled;
  size_t next_ = 0;      // the next step to take
  size_t undoNext_ = 0;  // while undoing: the steps before it are still to be renamed back
};

// Writes the journal and carries out its steps from the first; a commit
// gives the live files as it read them (else null).
SwapOutcome WriteAndCarryOut(FileSystem& fs, const Journal& journal, const FileStamp* liveRead,
                             SwapActor actor);

// Removes the staged files of a generation that will not be put in place;
// those that stay are noted in `outcome`.
void DiscardStaged(FileSystem& fs, const std::vector<std::string>& staged, SwapOutcome& outcome);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_SWAP_RUNNER_H_
