// The completion of a swap an earlier run (or --restore) left cut short,
// told by its journal: every pair to the generation that was being put in
// place, before the run opens anything.
#ifndef QUILLCOUNT_USERBASE_SWAP_RECOVERY_H_
#define QUILLCOUNT_USERBASE_SWAP_RECOVERY_H_

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/pretend_file_system.h"
#include "userbase/swap/journal.h"
#include "userbase/swap/journal_match.h"
#include "userbase/swap/swap_outcome.h"

namespace qc {

enum class RecoveryResult {
  kNone,           // no journal
  kCannotTell,     // the journal could not be looked at or read: `read`
  kUnusable,       // it is no journal this program wrote whole: `read.defect`
  kCannotLook,     // a name of it could not be looked at: `name`, `error`
  kUnmatched,      // the names match no moment of its swap: they were changed since
  kWouldComplete,  // foreseen: a real run would carry every step out from `moment`
  kCompleted,      // every step carried out from `moment`, the journal removed
  kStepsEnded,     // carrying the steps out stopped or the journal stayed: `swap`
};

// A pair's renames relative to the moment a recovery starts from.
enum class PairProgress { kDone, kHalf, kNotBegun };

struct RecoveryOutcome {
  RecoveryResult result = RecoveryResult::kNone;
  JournalRead read;
  std::string name;
  int error = 0;
  Journal journal;
  SwapMoment moment;
  PairProgress progress[kPairCount] = {PairProgress::kNotBegun, PairProgress::kNotBegun,
                              PairProgress::kNotBegun};
  std::vector<std::string> placed;  // the reports put in place from `moment` on
  SwapOutcome swap;
  bool foreseen = false;  // by a dry run, over a file system that only pretends
  // kNone: the journal was one of an undo an earlier run left unfinished;
  // the undo was finished and the journal removed, the names hold the
  // generation from before that run, and the run goes on as a night.
  bool finishedUndo = false;
};

// Completes the journal's swap and removes the journal. Should a live file
// have been written to since (the BBS ran), or be found half renamed with
// no sum to tell whether it was, the swap is undone instead. A
// journal that matches no moment of its swap is not acted on. The signals
// are held back while it renames.
RecoveryOutcome CompleteCutShortSwap(FileSystem& fs);
// What CompleteCutShortSwap would do, done over `fs`, whose renames and
// removals are pretended: the names then look as the real run would leave
// them, and nothing on the disk changed. A swap it would complete is
// kWouldComplete.
RecoveryOutcome ForeseeCutShortSwap(PretendFileSystem& fs);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_RECOVERY_H_
