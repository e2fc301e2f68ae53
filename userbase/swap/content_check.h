// Whether a name still holds the bytes this run wrote: the one rule by
// which the undo of a swap and the completion of one cut short tell a file
// of the run from one another program wrote to. A writer can keep a file's
// size and set its modification time back, and a rename moves the
// status-change time as a write does; only the bytes tell. Reads the file
// whole: it is done only when a swap is undone or completed by a later
// run, never on a night whose swap goes through.
#ifndef QUILLCOUNT_USERBASE_SWAP_CONTENT_CHECK_H_
#define QUILLCOUNT_USERBASE_SWAP_CONTENT_CHECK_H_

#include <sys/types.h>

#include <string>

#include "platform/content_sum.h"
#include "platform/failure.h"
#include "platform/file_system.h"

namespace qc {

// `same`: `name` is a regular file, the one of inode `inode`, `size` bytes
// long, whose bytes have the sum `sum`. A failed open or read is given as
// itself (`failure`), and `same` is then false.
Failure HoldsTheBytes(FileSystem& fs, const std::string& name, InodeId inode, FileOffset size,
                      uint64_t sum, bool& same);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_CONTENT_CHECK_H_
