/*
 * Compares a name with an expected inode, size and sum, cheapest test first: the stamp from the
 * open can rule a file out before any byte is read. An empty Failure with `same` false means a
 * different file, not an error.
 */
#include "userbase/swap/content_check.h"

#include <errno.h>

#include <memory>
#include <vector>

namespace qc {

Failure HoldsTheBytes(FileSystem& fs, const std::string& name, InodeId inode, FileOffset size,
                      uint64_t sum, bool& same) {
  same = false;
  std::unique_ptr<FileHandle> file;
  FileStamp stamp;
  const Status opened = fs.OpenInput(name, file, stamp);
  // Not a regular file, or a symbolic link: not the file the run wrote.
  if (opened.error == ELOOP || opened.error == ENXIO || opened.error == EISDIR) return Failure();
  if (!opened.ok()) return FailureOf(opened, Op::kOpen, name);
  if (stamp.inode != inode || stamp.size != size) return Failure();
  ContentSum seen;
  std::vector<char> buffer(1 << 16);
  FileOffset total = 0;
  for (;;) {
    size_t got = 0;
    const Status read = file->Read(buffer.data(), buffer.size(), got);
    if (!read.ok()) return FailureOf(read, Op::kRead, name);
    if (got == 0) break;
    seen.Add(buffer.data(), got);
    total += static_cast<FileOffset>(got);
  }
  // The bytes are counted too, since the size can change after the open: 10 stamped but 12 read
  // gives false.
  same = total == size && seen.Value() == sum;
  return Failure();
}

}  // namespace qc
