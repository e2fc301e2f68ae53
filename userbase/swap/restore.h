// --restore: the live and backup generations of the three pairs exchanged,
// all or nothing, through the journal.
#ifndef QUILLCOUNT_USERBASE_SWAP_RESTORE_H_
#define QUILLCOUNT_USERBASE_SWAP_RESTORE_H_

#include "platform/file_system.h"
#include "userbase/swap/swap_outcome.h"

namespace qc {

// Exchanges the generations with the signals held back. Refused, nothing
// renamed, unless MAINT.TMP is absent, all six names are regular files, and
// the live names and the backup names each hold a whole generation
// (IsWholeGeneration; the sizes are in the outcome). A rename that fails is undone, or
// when that cannot be done the journal is kept for the next run to complete
// the exchange.
SwapOutcome RestoreGeneration(FileSystem& fs);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_RESTORE_H_
