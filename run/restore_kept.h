// --restore=NAME: the kept generation NAME put live, the generation that was
// live kept in its place under the same name, with a record of it; plain
// --restore the same for the .BAK generation (docs/kept-generations.md).
#ifndef QUILLCOUNT_RUN_RESTORE_KEPT_H_
#define QUILLCOUNT_RUN_RESTORE_KEPT_H_

#include <string>

#include "run/night.h"
#include "userbase/generations.h"

namespace qc {

// The record the directory is to hold once the exchange is done: the one
// its record quotes when that one tells of the live files as they are now
// (a second --restore=NAME going back), else a record of the live files
// quoting the directory's.
std::string RecordAfterExchange(const std::string& record, const std::string& name, const std::string& when,
                                const FileStamp (&live)[kPairCount]);

// The phase, once the lock is held and any swap cut short completed: NAME
// refused unless it is a whole generation of this program's, then its
// record staged and the exchange made through the journal.
PhaseResult RestoreKept(Run& run);

// Plain --restore: the .BAK generation put live. With its record beside
// the live base (QCNIGHT.TXT, this program's) the exchange is the one of
// --restore=NAME, the record staged as for a kept directory, so that the
// .BAK generation stays whole; without one, the files alone are exchanged.
PhaseResult RestoreBackup(Run& run);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_RESTORE_KEPT_H_
