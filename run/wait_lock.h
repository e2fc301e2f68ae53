// The lock on a BBS directory, taken at once or, with --wait, waited for.
#ifndef QUILLCOUNT_RUN_WAIT_LOCK_H_
#define QUILLCOUNT_RUN_WAIT_LOCK_H_

#include <string>

#include "platform/file_system.h"

namespace qc {

// How long a run waits for a lock another process holds.
struct LockWait {
  bool wait = false;   // --wait: otherwise a held lock is EWOULDBLOCK at once
  long seconds = -1;   // --wait=SECONDS; -1: as long as it takes
};

// Takes the lock on `dir` (exclusive, or shared). When another process
// holds it and `how.wait`, calls `waiting` (with `dir`) once and tries again
// every tenth of a second until it is had, or `how.seconds` have passed
// (EWOULDBLOCK). One thread: the run sleeps between the tries.
[[nodiscard]] Status TakeDirectoryLock(FileSystem& fs, DirectoryLock& lock, const std::string& dir,
                                       bool exclusive, const LockWait& how,
                                       void (*waiting)(FileSystem& fs, const std::string& dir,
                                                       const LockWait&));

}  // namespace qc

#endif  // QUILLCOUNT_RUN_WAIT_LOCK_H_
