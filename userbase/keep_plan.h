// What a night that keeps more than the .BAK generation does with the one
// its commit would drop: the name it is kept under, whether the directory
// of kept generations is to be made, which kept generations the pruning
// removes and which it leaves alone. Planned from what the names hold just
// before the commit; the commit's journal then carries it out
// (userbase/swap/keep_steps.h). Nothing here changes anything.
#ifndef QUILLCOUNT_USERBASE_KEEP_PLAN_H_
#define QUILLCOUNT_USERBASE_KEEP_PLAN_H_

#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/file_system.h"
#include "userbase/generations.h"

namespace qc {

struct KeepPlan {
  bool keeping = false;  // there is a .BAK generation, and more than it is kept
  int keep = 1;          // --keep=N
  std::string name;      // the generation kept tonight: kKeptGenerationsDir/name
  bool makeDir = false;  // kKeptGenerationsDir is not there yet
  bool noName = false;   // the day of the generation has no name left
  // The record beside the live base is a regular file: it goes with the
  // generation it tells of.
  bool recordMoves = false;
  // The generation kept tonight is whole and its record this program's:
  // the pruning counts it.
  bool ours = false;
  GenerationCheck kept;  // what the .BAK generation is
  std::vector<std::string> remove;  // the kept generations pruned, oldest first
  // Generations the pruning neither counts nor removes, newest first, and
  // what each is.
  std::vector<std::pair<std::string, GenerationCheck>> leftAlone;
};

enum class KeepRefusal {
  kNone,
  kNotDirectory,  // kKeptGenerationsDir is a link, a file or anything but a directory
  kNotWritable,   // no name can be made in it: `failure`
  kFailed,        // a look or a read failed: `failure`
};
struct KeepPlanning {
  KeepRefusal refusal = KeepRefusal::kNone;
  Failure failure;
};

// The plan of a night that keeps `keep` generations (the .BAK one counted)
// and began at `tonight` ("2027-01-02 03:00:01"), which names the generation
// kept where its record does not. With `keep` 1, or no .BAK file there,
// nothing is kept (`plan.keeping` false). A day whose names are all taken
// keeps nothing either (`plan.noName`): the commit then drops the .BAK
// generation as a night keeping one does.
KeepPlanning PlanKeeping(FileSystem& fs, int keep, const std::string& tonight, KeepPlan& plan);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_KEEP_PLAN_H_
