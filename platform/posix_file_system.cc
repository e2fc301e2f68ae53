/*
 * Carries out the file system's operations with direct Linux calls and answers each failure with
 * the errno in a Status. Input files go through OpenRegular, which checks the opened descriptor
 * itself, so that nothing can change between check and use. The opening calls hand over a
 * PosixFile, which owns its descriptor until Close or destruction. The questions asked ahead of a
 * change (CanCreateIn, CanGiveOwner, CanReplace, RoomIn) alter nothing on the disk.
 */
#include "platform/posix_file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <linux/fs.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/posix_calls.h"

namespace qc {
namespace {

// Opens a name that must be a regular file without following a link or
// waiting on a FIFO or device: the descriptor, or -1 with the errno in
// `error` (`notRegular` for a name that is not a regular file).
int OpenRegular(const std::string& path, struct stat& st, int& error, int notRegular) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting forever; O_NOFOLLOW makes a
  // link as the last part of the path fail with ELOOP.
  const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    // A caller passing 0 gets EISDIR for a directory and ENXIO for a FIFO or device.
    error = notRegular != 0 ? notRegular : (S_ISDIR(st.st_mode) ? EISDIR : ENXIO);
  } else {
    // Reads of a regular file wait as usual.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Copying is deleted because two owners would close the same number twice, the second time perhaps
// hitting a file opened in between.
class PosixFile final : public FileHandle {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  // One read, which may give fewer bytes than asked for. Success with `got` 0 is the end of the
  // file when `count` is not zero.
  Status Read(void* data, size_t count, size_t& got) override {
    got = 0;
    ssize_t n;
    do {
      n = read(fd_, data, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Errno();
    got = static_cast<size_t>(n);
    return kOk;
  }
  // Goes on after a short write: if 4096 of 10000 bytes were taken, the next call offers the other
  // 5904. After a failure, part of the data may already be in the file.
  Status Write(const void* data, size_t count) override {
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
      const ssize_t n = write(fd_, bytes, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Errno();
      }
      bytes += n;
      count -= static_cast<size_t>(n);
    }
    return kOk;
  }
  Status Seek(off_t offset) override {
    return lseek(fd_, offset, SEEK_SET) < 0 ? Errno() : kOk;
  }
  Status Sync() override { return fsync(fd_) != 0 ? Errno() : kOk; }
  Status Truncate(off_t size) override { return ftruncate(fd_, size) != 0 ? Errno() : kOk; }
  Status Close() override {
    const int fd = fd_;
    // Forgotten before the close, so the destructor cannot close the number again. Linux has let
    // the descriptor go even when close reports EINTR, so that counts as success and is not
    // retried.
    fd_ = -1;
    return close(fd) != 0 && errno != EINTR ? Errno() : kOk;
  }
  Status Stat(FileStamp& stamp) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return Errno();
    FillStamp(st, stamp);
    return kOk;
  }
  // The change of owner is skipped when nothing differs. The mask drops the file type from a stat
  // mode: 0100644 becomes 0644.
  Status SetOwnerAndMode(uid_t owner, gid_t group, mode_t mode) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return Errno();
    // The owner first: a change of owner may clear the set-id bits.
    if ((st.st_uid != owner || st.st_gid != group) && fchown(fd_, owner, group) != 0) {
      return Errno();
    }
    return fchmod(fd_, mode & 07777) != 0 ? Errno() : kOk;
  }
  // Sets blocks aside from the start of the file without changing its visible size, so a full disk
  // shows up before the data is written.
  Status Reserve(off_t size) override {
    return fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, size) != 0 ? Errno() : kOk;
  }
  // Only starts the writing and waits for nothing. The result is ignored because Sync still has to
  // make the data durable and report errors.
  void StartWriteback(off_t offset, off_t count) override {
    sync_file_range(fd_, offset, count, SYNC_FILE_RANGE_WRITE);
  }

 private:
  int fd_;
};

}  // namespace

// The stamp comes from the opened descriptor, so it describes the file being read even if the name
// is replaced meanwhile.
Status PosixFileSystem::OpenInput(const std::string& path, std::unique_ptr<FileHandle>& file,
                                  FileStamp& stamp) {
  struct stat st;
  int error = 0;
  const int fd = OpenRegular(path, st, error, 0);
  if (fd < 0) return Status{error};
  FillStamp(st, stamp);
  file.reset(new PosixFile(fd));
  return kOk;
}

// O_EXCL gives EEXIST for a name already there, a dangling link included. Mode 0600 keeps the
// contents private until SetOwnerAndMode sets the final mode.
Status PosixFileSystem::CreateExclusive(const std::string& path,
                                        std::unique_ptr<FileHandle>& file) {
  const int fd =
      OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Errno();
  file.reset(new PosixFile(fd));
  return kOk;
}

Status PosixFileSystem::ReadSmallFile(const std::string& path, size_t maxBytes,
                                      std::string& bytes) {
  bytes.clear();
  struct stat st;
  int error = 0;
  const int fd = OpenRegular(path, st, error, EINVAL);
  // A link is answered like other names that are not regular files, with EINVAL.
  if (fd < 0) return Status{error == ELOOP ? EINVAL : error};
  // The size is checked here to refuse early, and again in the loop because the file may grow
  // while it is read. After a failure `bytes` may hold a part.
  if (static_cast<size_t>(st.st_size) > maxBytes) error = EFBIG;
  char chunk[4096];
  while (error == 0) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
    if (bytes.size() > maxBytes) error = EFBIG;
  }
  close(fd);
  return Status{error};
}

// A missing name is an answer here, kOk with `exists` false, while Lstat reports it as ENOENT. A
// link is looked at itself, not followed.
Status PosixFileSystem::LookAtName(const std::string& path, FileStamp& stamp, bool& exists) {
  exists = false;
  stamp = FileStamp();
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? kOk : Errno();
  exists = true;
  FillStamp(st, stamp);
  return kOk;
}

Status PosixFileSystem::Lstat(const std::string& path, FileStamp& stamp) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return Errno();
  FillStamp(st, stamp);
  return kOk;
}

Status PosixFileSystem::StampOfPath(const std::string& path, FileStamp& stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Errno();
  FillStamp(st, stamp);
  return kOk;
}

Status PosixFileSystem::RenameWithNoReplaceFlag(const std::string& from, const std::string& to,
                                                bool& refused) {
  refused = false;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kOk;
  // These errors tell the caller that the flag may not be supported here, so another way can be
  // tried; EEXIST, for a `to` already there, leaves `refused` false.
  refused = errno == EINVAL || errno == ENOSYS || errno == ENOTSUP;
  return Errno();
}

Status PosixFileSystem::Link(const std::string& from, const std::string& to) {
  return link(from.c_str(), to.c_str()) != 0 ? Errno() : kOk;
}

Status PosixFileSystem::RenameReplacing(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) != 0 ? Errno() : kOk;
}

Status PosixFileSystem::RemoveName(const std::string& path) {
  return unlink(path.c_str()) != 0 ? Errno() : kOk;
}

Status PosixFileSystem::MakeDirectory(const std::string& path, ModeBits mode) {
  return mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 ? Errno() : kOk;
}

Status PosixFileSystem::RemoveDirectory(const std::string& path) {
  return rmdir(path.c_str()) != 0 ? Errno() : kOk;
}

// Syncing a file does not make its name durable; after a create or rename the directory needs its
// own fsync. The errno is kept before close can overwrite it.
Status PosixFileSystem::SyncDirectory(const std::string& dir) {
  const int fd = OpenRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Errno();
  const Status synced = fsync(fd) == 0 ? kOk : Errno();
  close(fd);
  return synced;
}

Status PosixFileSystem::CanCreateIn(const std::string& dir) {
  if (access(DirectoryToOpen(dir), W_OK | X_OK) != 0) return Errno();
  return kOk;
}

// Foretells whether SetOwnerAndMode's fchown would pass for a file created in `dir`. For user 1000
// in groups 1000 and 50, owner 1000 with group 50 passes, but owner 1001 gives EPERM.
Status PosixFileSystem::CanGiveOwner(const std::string& dir, uid_t owner, gid_t group) {
  const uid_t self = geteuid();
  // A new file's group: the directory's when it passes its group on.
  gid_t createdGroup = getegid();
  struct stat st;
  if (stat(DirectoryToOpen(dir), &st) == 0 && (st.st_mode & S_ISGID) != 0) createdGroup = st.st_gid;
  if (owner == self && group == createdGroup) return kOk;  // nothing to change
  if (self == 0) return kOk;
  if (owner != self) return Status{EPERM};
  if (group == getegid()) return kOk;
  // Asked with 0, getgroups only tells the count. Should the second call fail, `got` is -1 and the
  // loop does not run.
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
      if (groups[static_cast<size_t>(i)] == group) return kOk;
    }
  }
  return Status{EPERM};
}

namespace {

// Whether the regular file or directory `path` carries the immutable or
// append-only flag; anything else (a link, a FIFO, a device, no such name,
// a file system without the flags) carries none.
Status Unflagged(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT ? kOk : Errno();
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return kOk;
  const int fd = OpenRetrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // A file that may not be read cannot be asked for its flags, and counts as having none.
  if (fd < 0) return errno == EACCES ? kOk : Errno();
  int flags = 0;
  const bool read = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  close(fd);
  return read && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0 ? Status{EPERM} : kOk;
}

}  // namespace

// The directory is asked too, since replacing a name changes the directory's entries, which its
// own flags can forbid.
Status PosixFileSystem::CanReplace(const std::string& path) {
  const Status name = Unflagged(path.c_str());
  if (!name.ok()) return name;
  return Unflagged(DirectoryToOpen(DirectoryPartOf(path)));
}

Status PosixFileSystem::RoomIn(const std::string& dir, FreeRoom& room) {
  struct statvfs vfs;
  if (statvfs(DirectoryToOpen(dir), &vfs) != 0) return Errno();
  // Root may also use the blocks the file system keeps back from other users.
  const fsblkcnt_t blocks = geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
  room.block = vfs.f_frsize > 0 ? static_cast<off_t>(vfs.f_frsize) : 1;
  room.bytes = static_cast<off_t>(blocks) * room.block;
  return kOk;
}

// An exact match does not count: for "users.dat" an entry "USERS.DAT" is found, "users.dat" itself
// is passed over. Empty means no such entry, or a directory that could not be opened.
std::string PosixFileSystem::NameInOtherCase(const std::string& dir, const std::string& name) {
  std::string found;
  if (DIR* d = opendir(DirectoryToOpen(dir))) {
    while (struct dirent* entry = readdir(d)) {
      if (name != entry->d_name && strcasecmp(name.c_str(), entry->d_name) == 0) {
        found = entry->d_name;
        break;
      }
    }
    closedir(d);
  }
  return found;
}

Status PosixFileSystem::ListNames(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  const int fd = open(DirectoryToOpen(dir), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status{errno == ELOOP ? ENOTDIR : errno};
  // On success the stream owns the descriptor and closedir closes it; on failure it must be closed
  // here.
  DIR* d = fdopendir(fd);
  if (!d) {
    const int error = errno;
    close(fd);
    return Status{error};
  }
  Status listed;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    struct dirent* entry = readdir(d);
    if (!entry) {
      listed.error = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  // A listing broken off by an error gives no names rather than some of them.
  if (!listed.ok()) names.clear();
  return listed;
}

std::string PosixFileSystem::CurrentDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) ? std::string(path) : std::string(".");
}

// The mask can only be read by setting it, so it is put back at once. With mask 027 the result is
// 0640.
mode_t PosixFileSystem::DefaultFileMode() {
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace qc
