// What a run that was stopped or killed may have left under quillcount's own
// names in the BBS directory, and which of it is safe to remove.
#ifndef QUILLCOUNT_USERBASE_SWAP_LEFTOVERS_H_
#define QUILLCOUNT_USERBASE_SWAP_LEFTOVERS_H_

#include <string>

#include "platform/file_system.h"

namespace qc {

// The previous backup of a pair (USERS.BAK.qc-old) lies under its kept name
// only while a commit runs: found with no swap journal, it is removed only
// while the live names and the .BAK names each hold a whole generation
// without it (IsWholeGeneration). Gives why `keptName` must stay, or an empty text when it
// is not there or may go. Call it once MAINT.TMP and the journal have been
// looked at.
std::string WhyKeptBackupStays(FileSystem& fs, const std::string& keptName);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_LEFTOVERS_H_
