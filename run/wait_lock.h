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
// (EWOULDBLOCK). An ending signal that comes while it waits ends the wait
// at once (EINTR), the lock not had. One thread: the run sleeps between the
// tries.
[[nodiscard]] Status TakeDirectoryLock(FileSystem& fs, DirectoryLock& lock, const std::string& dir,
                                       bool exclusive, const LockWait& how,
                                       void (*waiting)(FileSystem& fs, const std::string& dir,
                                                       const LockWait&));

// The directory as the lock's lines name it: "BBS directory /srv/bbs" for
// ".", otherwise "bulletin directory txt/".
std::string LockedDirectoryName(FileSystem& fs, const std::string& dir);
// Why a lock that another process holds on `dir` stopped the run, after it
// waited `how` long: any process may hold it, another run or a job that
// keeps runs out with flock(1).
std::string LockHeldMessage(FileSystem& fs, const std::string& dir, const LockWait& how);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_WAIT_LOCK_H_
