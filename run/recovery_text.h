// What the run says of the completion of a swap cut short, told by its
// journal, and whether the run goes on.
#ifndef QUILLCOUNT_RUN_RECOVERY_TEXT_H_
#define QUILLCOUNT_RUN_RECOVERY_TEXT_H_

#include "run/swap_text.h"
#include "userbase/recovery.h"

namespace qc {

// The run goes on when there was no journal, when the swap was completed,
// or when it was undone because the BBS wrote to a live file since; a dry
// run stops after saying what a real run would do.
SwapReport ReportRecovery(FileSystem& fs, const RecoveryOutcome& outcome);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_RECOVERY_TEXT_H_
