// Everything about the names of a directory that a run could change: bytes,
// type, mode, owner, inode, modification time, a link's target. Taken
// without opening anything but regular files, so a FIFO never blocks it.
#ifndef QUILLCOUNT_TESTS_SUPPORT_DIR_STATE_H_
#define QUILLCOUNT_TESTS_SUPPORT_DIR_STATE_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

namespace qc {
namespace test {

struct FileState {
  std::string bytes;  // a regular file's (or their hash); a symbolic link's target
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  ino_t inode = 0;
  mode_t mode = 0;  // type and permission bits
  uid_t owner = 0;
  gid_t group = 0;
  bool operator==(const FileState& o) const {
    return bytes == o.bytes && mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec &&
           inode == o.inode && mode == o.mode && owner == o.owner && group == o.group;
  }
};
// By name; the names in a subdirectory as "sub/name".
using DirState = std::map<std::string, FileState>;

// kHashed keeps a regular file's size and a hash of its bytes instead of
// the bytes, for a directory that holds a large user base.
enum class FileBytes { kKept, kHashed };
DirState StateOf(const std::string& dir, FileBytes bytes = FileBytes::kKept);
// Fails the test for every name gone, created or changed, saying what changed.
void ExpectSameState(const DirState& before, const DirState& after);
// Sets every name's modification time far in the past (links not followed),
// so that any write, even within the same clock tick as the run, shows.
void AgeFiles(const std::string& dir);

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_DIR_STATE_H_
