// What the POSIX file system's parts share: the outcome of a call, an open
// retried while a signal interrupts it, and the directory an empty path
// names.
#ifndef QUILLCOUNT_PLATFORM_POSIX_CALLS_H_
#define QUILLCOUNT_PLATFORM_POSIX_CALLS_H_

#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>

#include <string>

#include "platform/stamp.h"

namespace qc {

constexpr Status kOk{};

// The failure of the call that just failed.
inline Status Errno() { return Status{errno}; }

// open(2), again while a signal interrupts it.
inline int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The directory `dir` names: the current one when it is empty.
inline const char* DirectoryToOpen(const std::string& dir) { return dir.empty() ? "." : dir.c_str(); }

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_POSIX_CALLS_H_
