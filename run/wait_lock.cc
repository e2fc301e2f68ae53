#include "run/wait_lock.h"

#include <errno.h>
#include <time.h>

namespace qc {
namespace {

double Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void SleepATenth() {
  struct timespec tenth = {0, 100 * 1000 * 1000};
  while (nanosleep(&tenth, &tenth) != 0 && errno == EINTR) {
  }
}

}  // namespace

Status TakeDirectoryLock(FileSystem& fs, DirectoryLock& lock, const std::string& dir,
                         bool exclusive, const LockWait& how,
                         void (*waiting)(FileSystem& fs, const std::string& dir, const LockWait&)) {
  Status locked = fs.LockDirectory(lock, dir, exclusive);
  if (locked.ok() || locked.error != EWOULDBLOCK || !how.wait) return locked;
  if (waiting) waiting(fs, dir, how);
  const double until = Now() + static_cast<double>(how.seconds);
  for (;;) {
    if (how.seconds >= 0 && Now() >= until) return Status{EWOULDBLOCK};
    SleepATenth();
    locked = fs.LockDirectory(lock, dir, exclusive);
    if (locked.ok() || locked.error != EWOULDBLOCK) return locked;
  }
}

}  // namespace qc
