// The inside of the memory file system (support/memory_file_system.h): its
// nodes and its lock table, shared by its two source files.
#ifndef QUILLCOUNT_TESTS_SUPPORT_MEMORY_NODE_H_
#define QUILLCOUNT_TESTS_SUPPORT_MEMORY_NODE_H_

#include <cstdint>
#include <map>
#include <string>

#include "platform/types.h"

namespace qc {
namespace test {

// A file, directory, symbolic link or FIFO. Times are ticks of the file
// system's clock.
struct MemoryNode {
  ModeBits mode = 0;  // type and permission bits
  UserId owner = 0;
  GroupId group = 0;
  std::string bytes;  // a file's; a link's target
  std::map<std::string, InodeId> entries;  // a directory's
  InodeId parent = 0;                      // a directory's
  int64_t mtime = 0;
  int64_t ctime = 0;
  // A file as it is on the disk: its bytes and times at its last sync.
  std::string syncedBytes;
  int64_t syncedMtime = 0;
  int64_t syncedCtime = 0;
};

// Who holds a lock on which directory: the lock handles of the program
// running, and processes that are no run of this program.
struct MemoryLocks {
  struct Holder {
    bool exclusive = false;
    bool otherProgram = false;
  };
  std::map<InodeId, std::map<long, Holder>> held;
  long nextId = 1;
};

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_MEMORY_NODE_H_
