// --restore: the live generation of the three pairs exchanged with another,
// all or nothing, through the journal: the .BAK one, or a kept one in its
// own directory, which then keeps the generation that was live.
#ifndef QUILLCOUNT_USERBASE_SWAP_RESTORE_H_
#define QUILLCOUNT_USERBASE_SWAP_RESTORE_H_

#include <string>

#include "platform/content_sum.h"
#include "platform/file_system.h"
#include "userbase/pairs.h"
#include "userbase/swap/swap_outcome.h"

namespace qc {

// Exchanges the generations with the signals held back. Refused, nothing
// renamed, unless MAINT.TMP is absent, all six names are regular files, and
// the live names and the backup names each hold a whole generation
// (IsWholeGeneration; the sizes are in the outcome). A rename that fails is undone, or
// when that cannot be done the journal is kept for the next run to complete
// the exchange.
SwapOutcome RestoreGeneration(FileSystem& fs);

// A generation to put live with its record: its directory (a kept one, or
// "." for the .BAK generation beside the live base, when its record is
// there), and the record it is to hold once it holds the generation that
// is live now, staged by this run
// beside the live base (where any night removes it, should the restore
// stop before its journal is in place) and synced; the journal's sync of
// that directory puts its name on the disk.
struct KeptRestore {
  std::string dir;           // QCKEPT/20270101, or .
  std::string stagedRecord;  // QCNIGHT.TXT.qc-new
  std::string record;        // QCKEPT/20270101/QCNIGHT.TXT, or QCNIGHT.TXT
  KnownSum recordSum;        // of the bytes the run wrote to `stagedRecord`
  // The live files as the record tells of them: one changed since is not
  // moved (the BBS wrote to it), and the exchange is undone.
  FileStamp liveRead[kPairCount];
};

// The name `name` in the directory `dir` of a generation, as the journal
// writes it: beside the live base, the name alone.
std::string KeptNameOf(const std::string& dir, const std::string& name);

// The same exchange with the three .BAK files in `kept.dir`, with the same
// checks; once the live names hold that generation, the staged record
// replaces the directory's record, then both directories are synced (the
// one directory, for the .BAK generation).
// Whatever stops the exchange before its first rename removes the staged
// record too.
SwapOutcome RestoreKeptGeneration(FileSystem& fs, const KeptRestore& kept);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_RESTORE_H_
