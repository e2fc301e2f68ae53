// A live file of the user base as the run read it, and the one check that
// it is still so: the BBS may write to its user base while the run works,
// and a swap would then lose what it wrote.
#ifndef QUILLCOUNT_USERBASE_SWAP_LIVE_FILE_H_
#define QUILLCOUNT_USERBASE_SWAP_LIVE_FILE_H_

#include <string>

#include "platform/file.h"
#include "platform/file_system.h"

namespace qc {

// Whether `name` still holds the file as `read` (the same file, of the same
// size and times) and, given the open file, that that is unchanged too. A
// name that is gone fails with ENOENT when `open` is given; without it, it
// is a changed file.
[[nodiscard]] Status StillAsRead(FileSystem& fs, const std::string& name, const FileStamp& read,
                                 const File* open, bool& same);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_LIVE_FILE_H_
