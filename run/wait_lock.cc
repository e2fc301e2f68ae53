/*
 * Tries a directory lock once and, where the caller allows it, polls until the lock is had, a
 * deadline passes or an ending signal is noted. Only EWOULDBLOCK leads to another try; success or
 * a different error goes straight back to the caller. The other functions word the directory and
 * the refusal for the user.
 */
#include "run/wait_lock.h"

#include <errno.h>
#include <time.h>

#include "platform/process.h"
#include "report/names.h"

namespace qc {
namespace {

double Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Until a tenth of a second has passed, or an ending signal came.
void SleepATenth() {
  struct timespec tenth = {0, 100 * 1000 * 1000};
  // nanosleep writes the unslept time back into `tenth`, so after a harmless signal the loop
  // sleeps only the remainder, while an ending signal cuts it short.
  while (nanosleep(&tenth, &tenth) != 0 && errno == EINTR && NotedEndingSignal() == 0) {
  }
}

}  // namespace

Status TakeDirectoryLock(FileSystem& fs, DirectoryLock& lock, const std::string& dir,
                         bool exclusive, const LockWait& how,
                         void (*waiting)(FileSystem& fs, const std::string& dir, const LockWait&)) {
  Status locked = fs.LockDirectory(lock, dir, exclusive);
  if (locked.ok() || locked.error != EWOULDBLOCK || !how.wait) return locked;
  if (waiting) waiting(fs, dir, how);
  // With -1 seconds this lies in the past, which is harmless because the deadline test first
  // requires seconds >= 0. With 0 seconds the wait ends before a second try.
  const double until = Now() + static_cast<double>(how.seconds);
  for (;;) {
    if (NotedEndingSignal() != 0) return Status{EINTR};
    if (how.seconds >= 0 && Now() >= until) return Status{EWOULDBLOCK};
    SleepATenth();
    locked = fs.LockDirectory(lock, dir, exclusive);
    if (locked.ok() || locked.error != EWOULDBLOCK) return locked;
  }
}

std::string LockedDirectoryName(FileSystem& fs, const std::string& dir) {
  return dir == "." ? "BBS directory " + PrintableName(fs.CurrentDirectory())
                    : "bulletin directory " + PrintableName(dir);
}

std::string LockHeldMessage(FileSystem& fs, const std::string& dir, const LockWait& how) {
  const std::string seconds =
      std::to_string(how.seconds) + (how.seconds == 1 ? " second" : " seconds");
  return "\nThe " + LockedDirectoryName(fs, dir) +
         " is locked by another process: a run of\nquillcount, or another job holding it with "
         "flock(1). Nothing was " +
         (dir == "." ? "opened or changed" : "changed") + ".\n" +
         (how.wait && how.seconds >= 0
              ? "Waited " + seconds + " for it: run again when it has ended.\n"
              : "Run again when it has ended, or give --wait to wait for it.\n");
}

}  // namespace qc
