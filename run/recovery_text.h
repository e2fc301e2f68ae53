// What the run says of the completion of a swap cut short, told by its
// journal, and whether the run goes on.
#ifndef QUILLCOUNT_RUN_RECOVERY_TEXT_H_
#define QUILLCOUNT_RUN_RECOVERY_TEXT_H_

#include "run/swap_text.h"
#include "userbase/swap/recovery.h"

namespace qc {

// The run goes on when there was no journal, when the swap was undone
// because the BBS wrote to a live file since, or when the journal told of
// an undo an earlier run did not see to the end, which is finished (the
// message says so); a run that completed the swap
// stops there with status 0 (that swap was the night's work of the run cut
// short), but for --restore; a dry run stops after saying what a real run
// would do.
PhaseResult ReportRecovery(FileSystem& fs, const RecoveryOutcome& outcome);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_RECOVERY_TEXT_H_
