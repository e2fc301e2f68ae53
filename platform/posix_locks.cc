// The POSIX file system's directory locks (flock(2) on a descriptor of the
// directory), and who else holds one.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/posix_calls.h"
#include "platform/posix_file_system.h"

namespace qc {
namespace {

// `flock /srv/bbs quillcount ...` starts the program holding the lock on a
// descriptor it inherits: a descriptor of `dir` through which the lock can
// be taken (it shares the holder's open file) gives the program's own
// descriptor of that lock, or -1 when there is none.
int InheritedLockOn(const std::string& dir, bool exclusive) {
  struct stat wanted;
  if (stat(dir.c_str(), &wanted) != 0) return -1;
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return -1;
  const int listing = dirfd(fds);
  int own = -1;
  while (const struct dirent* entry = readdir(fds)) {
    char* end = nullptr;
    const long number = strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || number < 3 || number == listing) continue;
    const int fd = static_cast<int>(number);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != wanted.st_dev ||
        st.st_ino != wanted.st_ino) {
      continue;
    }
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) continue;
    own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own >= 0) break;
  }
  closedir(fds);
  return own;
}

// A descriptor of a locked directory: closing it lets the lock go (or, for
// a lock inherited from flock(1), the program's own share of it).
class PosixLock final : public LockHandle {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}
  ~PosixLock() override { close(fd_); }
  PosixLock(const PosixLock&) = delete;
  PosixLock& operator=(const PosixLock&) = delete;

 private:
  int fd_;
};

DirectoryLock LockOn(int fd) { return DirectoryLock(std::make_unique<PosixLock>(fd)); }

std::string ExePath(const std::string& proc) {
  char path[PATH_MAX];
  const ssize_t n = readlink((proc + "/exe").c_str(), path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace

Status PosixFileSystem::LockDirectory(DirectoryLock& lock, const std::string& dir,
                                      bool exclusive) {
  lock.Release();
  const int fd = OpenRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Errno();
  int locked;
  do {
    locked = flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) {
      const int inherited = InheritedLockOn(dir, exclusive);
      if (inherited >= 0) {
        lock = LockOn(inherited);
        return kOk;
      }
    }
    return Status{error};
  }
  lock = LockOn(fd);
  return kOk;
}

Status PosixFileSystem::HeldByAnotherProgram(const std::string& dir, bool& held) {
  held = false;
  struct stat st;
  if (stat(DirectoryToOpen(dir), &st) != 0) return Errno();
  // Each line: "1: FLOCK  ADVISORY  READ 1234 08:02:131 0 EOF".
  std::ifstream locks("/proc/locks");
  if (!locks) return kOk;  // nothing to tell them by: as when no lock is seen
  const std::string self = ExePath("/proc/self");
  std::ostringstream key;
  key << std::hex;
  key.width(2);
  key.fill('0');
  key << major(st.st_dev) << ':';
  key.width(2);
  key << minor(st.st_dev) << ':' << std::dec << st.st_ino;
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, where;
    if (!(fields >> number >> kind)) continue;
    if (kind == "->") continue;  // a waiter, not a holder
    if (!(fields >> advisory >> access >> pid >> where) || where != key.str()) continue;
    if (pid == std::to_string(getpid())) continue;
    if (self.empty() || ExePath("/proc/" + pid) != self) {
      held = true;
      break;
    }
  }
  return kOk;
}

}  // namespace qc
