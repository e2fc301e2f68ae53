// The phases of a run, in the order the run goes through them; each may end
// the run. The first ones lock the directory, complete a swap cut short and
// open the files; the last ones read every user, check and commit.
#ifndef QUILLCOUNT_RUN_PHASES_H_
#define QUILLCOUNT_RUN_PHASES_H_

#include <string>
#include <vector>

#include "run/night.h"

namespace qc {

PhaseResult TakeLock(Run& run);
PhaseResult TakeSharedLock(Run& run);
PhaseResult CompleteJournalledSwap(Run& run);
PhaseResult RefuseMaintTmp(Run& run);
PhaseResult RemoveUserBaseLeftovers(Run& run);
// What a run that was killed left under quillcount's own temporary names,
// each `prefix` followed by one of `names`, is removed (a dry run only says
// so): none of it is the only copy of anything. A directory is no file a
// run left, and no run can remove it. Should a name be another
// name of a live file already open (a hard link), its removal moves that
// file's status-change time: the stamp follows, this is no write to the
// user base.
void RemoveLeftovers(Run& run, const std::string& prefix, const std::vector<std::string>& names);
PhaseResult OpenUserBase(Run& run);
PhaseResult OpenOutputs(Run& run);

PhaseResult AssessUsers(Run& run);
PhaseResult FinishDryRun(Run& run);
// A dry run that found MAINT.TMP and was stopped later (by a file that
// would not open, say): the real run is refused at MAINT.TMP before it
// could meet that, and this says so. Any other end as it is.
PhaseResult AsTheRealRunWouldEnd(const Run& run, PhaseResult result);
PhaseResult CloseChecked(Run& run);
PhaseResult CheckLiveUnchanged(Run& run);
PhaseResult CheckGuard(Run& run);
PhaseResult CommitRun(Run& run);
PhaseResult Restore(Run& run);

// --max-delete: whether the run's deletions pass the limit, and the option
// as the sysop gave it.
bool GuardStops(const DashOptions& dash, const RunCounts& counts);
std::string GuardText(const DashOptions& dash);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_PHASES_H_
