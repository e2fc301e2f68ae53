#include "platform/file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/fault.h"

namespace qc {
namespace {

// A write buffer has kWriteRoomLimit bytes beyond its block: a line made in
// place (WriteRoom) may run past the block's end, and what ran past starts
// the next block.
constexpr size_t kBufferSize = kFileBlockSize;
constexpr size_t kBufferAllocation = kBufferSize + kWriteRoomLimit;
constexpr off_t kWritebackStep = 4 << 20;

constexpr Status kOk{};

// Closes the descriptor, frees the buffer and forgets everything else.
void Release(File& file) {
  if (file.fd >= 0) close(file.fd);
  free(file.buffer);
  file.fd = -1;
  file.mode = FileMode::kRead;
  file.path.clear();
  file.memory = nullptr;
  file.failed = false;
  file.error = 0;
  file.syncOnClose = false;
  file.reserved = false;
  file.written = 0;
  file.writeStart = 0;
  file.buffer = nullptr;
  file.bufferUsed = 0;
  file.bufferPos = 0;
}

Status Fail(File& file, int error) {
  if (!file.failed) {
    file.failed = true;
    file.error = error;
  }
  return Status{error};
}

// Writes all of `count` bytes to the file's fd and starts their writing to
// the disk every few megabytes; gives 0 or the errno of the failure.
int WriteOut(File& file, const char* data, size_t count) {
  while (count > 0) {
    ssize_t n = write(file.fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    count -= static_cast<size_t>(n);
    file.written += n;
  }
  if (file.syncOnClose && file.written - file.writeStart >= kWritebackStep) {
    // Only a hint: the sync at the close is what is checked.
    sync_file_range(file.fd, file.writeStart, file.written - file.writeStart,
                    SYNC_FILE_RANGE_WRITE);
    file.writeStart = file.written;
  }
  return 0;
}

// Writes all of `count` bytes to the fd; one counted operation.
Status WriteAll(File& file, const char* data, size_t count) {
  if (file.memory) {
    file.memory->append(data, count);
    return kOk;
  }
  if (int injected = FaultAt(OpKind::kWrite, file.path)) return Fail(file, injected);
  int error = WriteOut(file, data, count);
  return error == 0 ? kOk : Fail(file, error);
}

Status Append(File& file, const char* data, size_t count) {
  if (file.failed) return Status{file.error};
  if (file.memory) return WriteAll(file, data, count);
  while (count > 0) {
    if (file.bufferUsed == kBufferSize) {
      Status flushed = WriteAll(file, file.buffer, file.bufferUsed);
      if (!flushed.ok()) return flushed;
      file.bufferUsed = 0;
    }
    size_t room = kBufferSize - file.bufferUsed;
    size_t take = count < room ? count : room;
    memcpy(file.buffer + file.bufferUsed, data, take);
    file.bufferUsed += take;
    data += take;
    count -= take;
  }
  return kOk;
}

void FillStamp(const struct stat& st, FileStamp& stamp) {
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtimeSec = st.st_mtim.tv_sec;
  stamp.mtimeNsec = st.st_mtim.tv_nsec;
  stamp.ctimeSec = st.st_ctim.tv_sec;
  stamp.ctimeNsec = st.st_ctim.tv_nsec;
  stamp.mode = st.st_mode;
  stamp.owner = st.st_uid;
  stamp.group = st.st_gid;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Hands a new descriptor to `file` with its buffer; closes it on failure.
Status Adopt(File& file, int fd) {
  file.buffer = static_cast<char*>(malloc(kBufferAllocation));
  if (!file.buffer) {
    close(fd);
    return Status{ENOMEM};
  }
  file.fd = fd;
  return kOk;
}

}  // namespace

std::string ErrorText(int error) { return strerror(error); }

bool SameFile(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.mtimeSec == b.mtimeSec && a.mtimeNsec == b.mtimeNsec && a.ctimeSec == b.ctimeSec &&
         a.ctimeNsec == b.ctimeNsec;
}

void FollowOwnStatusChange(FileStamp& expected, const FileStamp& now) {
  FileStamp moved = expected;
  moved.ctimeSec = now.ctimeSec;
  moved.ctimeNsec = now.ctimeNsec;
  if (SameFile(moved, now)) expected = moved;
}

File::~File() { Release(*this); }

Status OpenFile(File& file, const std::string& path, FileMode mode, int permissions,
                bool truncate) {
  Release(file);
  file.path = path;
  file.mode = mode;
  if (int injected = FaultAt(OpKind::kOpen, path)) return Status{injected};
  int flags = O_CLOEXEC;
  if (mode == FileMode::kRead) {
    flags |= O_RDONLY;
  } else {
    flags |= O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0);
  }
  const int fd = OpenRetrying(path.c_str(), flags, 0666);
  if (fd < 0) return Status{errno};
  if (mode != FileMode::kRead && permissions >= 0 &&
      fchmod(fd, static_cast<mode_t>(permissions) & 07777) != 0) {
    const int error = errno;
    close(fd);
    return Status{error};
  }
  return Adopt(file, fd);
}

Status OpenRegularInput(File& file, const std::string& path, FileStamp& stamp) {
  Release(file);
  file.path = path;
  file.mode = FileMode::kRead;
  if (int injected = FaultAt(OpKind::kOpen, path)) return Status{injected};
  const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return Status{errno};
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    error = ENXIO;
  } else {
    // Reads of a regular file wait as usual.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) {
    close(fd);
    return Status{error};
  }
  FillStamp(st, stamp);
  return Adopt(file, fd);
}

Status CreateNewFile(File& file, const std::string& path, FileMode mode) {
  Release(file);
  file.path = path;
  file.mode = mode;
  if (int injected = FaultAt(OpKind::kOpen, path)) return Status{injected};
  const int fd =
      OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Status{errno};
  file.syncOnClose = true;
  return Adopt(file, fd);
}

Status SetOwnerAndMode(File& file, uid_t owner, gid_t group, mode_t mode) {
  if (file.fd < 0) return Status{EBADF};
  struct stat st;
  if (fstat(file.fd, &st) != 0) return Status{errno};
  // The owner first: a change of owner may clear the set-id bits.
  if ((st.st_uid != owner || st.st_gid != group) && fchown(file.fd, owner, group) != 0) {
    return Status{errno};
  }
  if (fchmod(file.fd, mode & 07777) != 0) return Status{errno};
  return kOk;
}

void ReserveSpace(File& file, off_t size) {
  if (file.fd < 0 || file.memory || size <= 0) return;
  if (fallocate(file.fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0) file.reserved = true;
}

void AbandonFile(File& file) { Release(file); }

void OpenMemoryFile(File& file, std::string* sink, FileMode mode) {
  Release(file);
  file.path = "(memory)";
  file.mode = mode;
  file.memory = sink;
}

bool IsOpen(const File& file) { return file.fd >= 0 || file.memory != nullptr; }

namespace {

// ReadBytes when the buffer does not hold all of it: kept apart, so that
// the usual case is a comparison and a memcpy.
__attribute__((noinline)) size_t ReadBeyondBuffer(File& file, char* out, size_t count) {
  size_t done = 0;
  if (file.memory) {
    size_t avail = file.memory->size() > file.bufferPos ? file.memory->size() - file.bufferPos : 0;
    size_t take = count < avail ? count : avail;
    memcpy(out, file.memory->data() + file.bufferPos, take);
    file.bufferPos += take;
    return take;
  }
  while (done < count) {
    if (file.bufferPos == file.bufferUsed) {
      if (file.failed) break;
      if (int injected = FaultAt(OpKind::kRead, file.path)) {
        Fail(file, injected);
        break;
      }
      ssize_t n = read(file.fd, file.buffer, kBufferSize);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(file, errno);
        break;
      }
      if (n == 0) break;
      file.bufferUsed = static_cast<size_t>(n);
      file.bufferPos = 0;
    }
    size_t avail = file.bufferUsed - file.bufferPos;
    size_t take = count - done < avail ? count - done : avail;
    memcpy(out + done, file.buffer + file.bufferPos, take);
    file.bufferPos += take;
    done += take;
  }
  return done;
}

}  // namespace

size_t ReadBytes(File& file, void* data, size_t count) {
  if (file.buffer && count <= file.bufferUsed - file.bufferPos) {
    memcpy(data, file.buffer + file.bufferPos, count);  // all of it in the buffer: the usual case
    file.bufferPos += count;
    return count;
  }
  return ReadBeyondBuffer(file, static_cast<char*>(data), count);
}

Status TruncateFile(File& file) {
  if (file.memory) {
    file.memory->clear();
    return kOk;
  }
  if (int injected = FaultAt(OpKind::kWrite, file.path)) return Fail(file, injected);
  if (ftruncate(file.fd, 0) != 0) return Fail(file, errno);
  return kOk;
}

Status SeekTo(File& file, off_t offset) {
  if (file.memory) {
    file.bufferPos = static_cast<size_t>(offset);
    return kOk;
  }
  if (lseek(file.fd, offset, SEEK_SET) < 0) return Fail(file, errno);
  file.bufferUsed = 0;
  file.bufferPos = 0;
  return kOk;
}

Status StampOf(const File& file, FileStamp& stamp) {
  if (file.fd < 0) return Status{EBADF};
  struct stat st;
  if (fstat(file.fd, &st) != 0) return Status{errno};
  FillStamp(st, stamp);
  return kOk;
}

Status WriteBytesBeyondBuffer(File& file, const void* data, size_t count) {
  const char* bytes = static_cast<const char*>(data);
  if (file.mode != FileMode::kWriteText) return Append(file, bytes, count);
  // Text mode: each line feed becomes CR LF, nothing else changes.
  const char* end = bytes + count;
  while (const char* feed = static_cast<const char*>(memchr(bytes, '\n', static_cast<size_t>(end - bytes)))) {
    Status appended = Append(file, bytes, static_cast<size_t>(feed - bytes));
    if (!appended.ok()) return appended;
    if (!file.memory && file.bufferUsed + 2 <= kBufferSize) {
      file.buffer[file.bufferUsed++] = '\r';
      file.buffer[file.bufferUsed++] = '\n';
    } else {
      appended = Append(file, "\r\n", 2);
      if (!appended.ok()) return appended;
    }
    bytes = feed + 1;
  }
  return Append(file, bytes, static_cast<size_t>(end - bytes));
}

Status WriteText(File& file, const std::string& text) {
  return WriteBytes(file, text.data(), text.size());
}

char* WriteRoomElsewhere(File& file, size_t size) {
  if (size > kWriteRoomLimit || file.mode == FileMode::kRead) return nullptr;
  if (file.memory) {
    // Made in a buffer of its own, appended to the sink at the commit.
    if (!file.buffer) file.buffer = static_cast<char*>(malloc(kBufferAllocation));
    return file.buffer;
  }
  if (!file.buffer) return nullptr;
  if (file.failed) return file.buffer;  // nothing more goes out
  // Never more than a whole block waits (Append and CommitRoom write it
  // out), so the room is there.
  return file.buffer + file.bufferUsed;
}

Status CommitRoomWithWrite(File& file, size_t used) {
  if (file.memory) {
    file.memory->append(file.buffer, used);
    return kOk;
  }
  if (file.failed) return Status{file.error};
  file.bufferUsed += used;
  if (file.bufferUsed < kBufferSize) return kOk;
  Status written = WriteAll(file, file.buffer, kBufferSize);
  if (!written.ok()) return written;
  file.bufferUsed -= kBufferSize;
  memmove(file.buffer, file.buffer + kBufferSize, file.bufferUsed);
  return kOk;
}

Status FlushFile(File& file) {
  if (file.failed) return Status{file.error};
  if (file.memory || file.mode == FileMode::kRead || file.bufferUsed == 0) return kOk;
  Status flushed = WriteAll(file, file.buffer, file.bufferUsed);
  if (!flushed.ok()) return flushed;
  file.bufferUsed = 0;
  return kOk;
}

Status CloseFile(File& file) {
  if (file.memory) {
    Release(file);
    return kOk;
  }
  if (file.fd < 0) return kOk;
  if (file.mode != FileMode::kRead) {
    bool flushed = FlushFile(file).ok();
    if (flushed && file.reserved) {
      // The size stays; the blocks reserved past it go back to the disk.
      int error = FaultAt(OpKind::kWrite, file.path);
      if (error == 0 && ftruncate(file.fd, file.written) != 0) error = errno;
      if (error != 0) {
        Fail(file, error);
        flushed = false;
      }
    }
    if (flushed && file.syncOnClose) {
      int injected = FaultAt(OpKind::kSync, file.path);
      if (injected != 0) {
        Fail(file, injected);
      } else if (fsync(file.fd) != 0) {
        Fail(file, errno);
      }
    }
    if (int injected = FaultAt(OpKind::kClose, file.path)) {
      close(file.fd);
      Fail(file, injected);
    } else if (close(file.fd) != 0 && errno != EINTR) {
      Fail(file, errno);
    }
  } else {
    close(file.fd);
  }
  file.fd = -1;
  const int error = file.failed ? file.error : 0;
  Release(file);
  file.error = error;
  return Status{error};
}

Status StampOfPath(const std::string& path, FileStamp& stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Status{errno};
  FillStamp(st, stamp);
  return kOk;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsRegular(const FileStamp& stamp) { return S_ISREG(stamp.mode); }
bool IsDirectory(const FileStamp& stamp) { return S_ISDIR(stamp.mode); }

std::string KindOfName(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::string();
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a device";
}

std::string NameInOtherCase(const std::string& dir, const std::string& name) {
  std::string found;
  if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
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

std::string CurrentDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) ? std::string(path) : std::string(".");
}

mode_t DefaultFileMode() {
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

Status LookAtName(const std::string& path, FileStamp& stamp, bool& exists) {
  exists = false;
  stamp = FileStamp();
  if (int injected = FaultAt(OpKind::kStat, path)) return Status{injected};
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? kOk : Status{errno};
  exists = true;
  FillStamp(st, stamp);
  return kOk;
}

Status RenameNoReplace(const std::string& from, const std::string& to) {
  if (int injected = FaultAt(OpKind::kRename, from)) return Status{injected};
  if (!NoReplaceFlagRefused()) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kOk;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return Status{errno};
  }
  // The file system refuses the flag: a hard link never replaces either.
  // Between the two calls both names are the file; the swap journal knows
  // that state and completes it.
  if (int injected = FaultAt(OpKind::kLink, to)) return Status{injected};
  if (link(from.c_str(), to.c_str()) != 0) return Status{errno};
  int error = FaultAt(OpKind::kUnlink, from);
  if (error == 0 && unlink(from.c_str()) != 0) error = errno;
  if (error != 0) {
    // Back to the one name; should that fail too, both names stay on the
    // file, which loses nothing.
    if (FaultAt(OpKind::kUnlink, to) == 0) unlink(to.c_str());
    return Status{error};
  }
  return kOk;
}

Status RenameReplacing(const std::string& from, const std::string& to) {
  if (int injected = FaultAt(OpKind::kRename, from)) return Status{injected};
  if (rename(from.c_str(), to.c_str()) != 0) return Status{errno};
  return kOk;
}

Status RemoveName(const std::string& path) {
  if (int injected = FaultAt(OpKind::kUnlink, path)) return Status{injected};
  if (unlink(path.c_str()) != 0) return Status{errno};
  return kOk;
}

Status LockDirectory(DirectoryLock& lock, const std::string& dir, bool exclusive) {
  UnlockDirectory(lock);
  const int fd = OpenRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return Status{errno};
  int locked;
  do {
    locked = flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    close(fd);
    return Status{error};
  }
  lock.fd = fd;
  return kOk;
}

void UnlockDirectory(DirectoryLock& lock) {
  if (lock.fd >= 0) close(lock.fd);
  lock.fd = -1;
}

Status WriteNewFileSynced(const std::string& path, const std::string& bytes) {
  if (int injected = FaultAt(OpKind::kOpen, path)) return Status{injected};
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status{errno};
  int error = FaultAt(OpKind::kWrite, path);
  for (size_t done = 0; error == 0 && done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    done += static_cast<size_t>(n);
  }
  if (error == 0) error = FaultAt(OpKind::kSync, path);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (error == 0) error = FaultAt(OpKind::kClose, path);
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return Status{error};
}

Status ReadSmallFile(const std::string& path, size_t maxBytes, std::string& bytes) {
  bytes.clear();
  if (int injected = FaultAt(OpKind::kOpen, path)) return Status{injected};
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status{errno == ELOOP ? EINVAL : errno};
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = EINVAL;
  } else if (static_cast<size_t>(st.st_size) > maxBytes) {
    error = EFBIG;
  }
  char chunk[4096];
  while (error == 0) {
    ssize_t n = read(fd, chunk, sizeof chunk);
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

Status SyncDirectory(const std::string& dir) {
  if (int injected = FaultAt(OpKind::kSync, dir)) return Status{injected};
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status{errno};
  const Status synced{fsync(fd) == 0 ? 0 : errno};
  close(fd);
  return synced;
}

}  // namespace qc
