// The file system as the run sees it: every open, name, rename, sync and
// lock goes through one FileSystem, which the program is given (main passes
// the POSIX one, platform/posix_file_system.h). Each operation that can fail
// gives a Status carrying the errno of its failure. The buffered File of
// platform/file.h reads and writes through a FileHandle.
#ifndef QUILLCOUNT_PLATFORM_FILE_SYSTEM_H_
#define QUILLCOUNT_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/stamp.h"
#include "platform/types.h"

namespace qc {

// An open file. Destroying it closes it unchecked; Close is the checked way.
class FileHandle {
 public:
  virtual ~FileHandle() = default;
  // One read of up to `count` bytes (interrupted reads are retried): `got`
  // is 0 at the end of the file.
  virtual Status Read(void* data, size_t count, size_t& got) = 0;
  // Writes all of `count` bytes.
  virtual Status Write(const void* data, size_t count) = 0;
  // Positions a file opened for reading at byte `offset` from its start.
  virtual Status Seek(FileOffset offset) = 0;
  // Its data on the disk (fsync).
  virtual Status Sync() = 0;
  // Cuts the file to `size` bytes, or gives back blocks reserved past it.
  virtual Status Truncate(FileOffset size) = 0;
  virtual Status Close() = 0;
  virtual Status Stat(FileStamp& stamp) = 0;
  // `owner` and `group` (fchown, only when they differ from its own), then
  // exactly the permission bits of `mode`.
  virtual Status SetOwnerAndMode(UserId owner, GroupId group, ModeBits mode) = 0;
  // Reserves disk space for `size` bytes beyond what the file holds without
  // changing its size. ENOSPC (or EDQUOT) when the disk has no such room;
  // any other failure (a file system that cannot reserve) is no answer.
  virtual Status Reserve(FileOffset size) = 0;
  // Starts the writing to the disk of `count` bytes from `offset` (a hint).
  virtual void StartWriteback(FileOffset offset, FileOffset count) = 0;
};

// What holds a lock on a directory for the file system that gave it:
// destroying it lets the lock go.
class LockHandle {
 public:
  virtual ~LockHandle() = default;
};

// A lock on a directory, as the file system hands it out (LockDirectory),
// held until Release or its destruction. It moves; it is never copied.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  explicit DirectoryLock(std::unique_ptr<LockHandle> handle) : handle_(std::move(handle)) {}

  bool held() const { return handle_ != nullptr; }
  void Release() { handle_.reset(); }

 private:
  std::unique_ptr<LockHandle> handle_;
};

// The free room of the file system a directory lies on, in bytes, and the
// size of its blocks.
struct FreeRoom {
  FileOffset bytes = 0;
  FileOffset block = 1;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an input that must be a regular file: never through a symbolic
  // link (ELOOP), and without waiting on a FIFO or device, which is refused
  // as not a regular file (EISDIR for a directory, ENXIO otherwise). The
  // stamp is the open file's.
  virtual Status OpenInput(const std::string& path, std::unique_ptr<FileHandle>& file,
                           FileStamp& stamp) = 0;
  // Creates `path` afresh for writing, mode 0600, never through an existing
  // name (EEXIST when anything is called so, a dangling link included).
  virtual Status CreateExclusive(const std::string& path, std::unique_ptr<FileHandle>& file) = 0;
  // Reads the whole of a regular file of at most `maxBytes` bytes; a link, a
  // FIFO, a directory or a device is refused (EINVAL) without blocking, a
  // larger file too (EFBIG).
  virtual Status ReadSmallFile(const std::string& path, size_t maxBytes, std::string& bytes) = 0;

  // The name itself as lstat sees it: a symbolic link is the link, not what
  // it points to. A name that does not exist is no failure: `exists` is
  // false.
  virtual Status LookAtName(const std::string& path, FileStamp& stamp, bool& exists) = 0;
  // lstat(2) for the questions asked only for messages and leftovers
  // (PathExists, KindOfName).
  virtual Status Lstat(const std::string& path, FileStamp& stamp) = 0;
  // stat(2): through a symbolic link.
  virtual Status StampOfPath(const std::string& path, FileStamp& stamp) = 0;

  // renameat2 with RENAME_NOREPLACE; `refused` when the file system refuses
  // the flag (nothing is renamed then).
  virtual Status RenameWithNoReplaceFlag(const std::string& from, const std::string& to,
                                         bool& refused) = 0;
  // link(2).
  virtual Status Link(const std::string& from, const std::string& to) = 0;
  // rename(2): whatever is called `to` (a file, a link, a FIFO) is replaced
  // as a name, never opened.
  virtual Status RenameReplacing(const std::string& from, const std::string& to) = 0;
  // unlink(2).
  virtual Status RemoveName(const std::string& path) = 0;
  // mkdir(2) with the permission bits `mode` (under the umask); EEXIST when anything is called so.
  virtual Status MakeDirectory(const std::string& path, ModeBits mode) = 0;
  // rmdir(2): an empty directory only; a link or file at `path` is refused (ENOTDIR).
  virtual Status RemoveDirectory(const std::string& path) = 0;
  virtual Status SyncDirectory(const std::string& dir) = 0;

  // Takes `lock` on `dir`, releasing first whatever it held. Non-blocking:
  // EWOULDBLOCK when another process holds it in a way that excludes this
  // one. A lock this process inherited on a descriptor of `dir` (flock(1)
  // running the program) is its own.
  virtual Status LockDirectory(DirectoryLock& lock, const std::string& dir, bool exclusive) = 0;

  // What a dry run asks instead of creating: whether this process could
  // create a file in `dir` (search and write it, on a writable file system),
  // and whether it could give a file it creates there `owner` and `group`
  // (EPERM when it could not). An empty `dir`, here and for NameInOtherCase,
  // is the current directory.
  virtual Status CanCreateIn(const std::string& dir) = 0;
  virtual Status CanGiveOwner(const std::string& dir, UserId owner, GroupId group) = 0;
  // Whether the name `path` could be renamed over or removed as far as its
  // own flags and those of its directory tell: EPERM when either is
  // immutable or append-only (chattr +i, +a). A name that does not exist,
  // or a file system without such flags, is no hindrance.
  virtual Status CanReplace(const std::string& path) = 0;
  // The room a file written in `dir` could take (for this process: root
  // may use the blocks kept back for it).
  virtual Status RoomIn(const std::string& dir, FreeRoom& room) = 0;
  // Whether a process that is no run of this program holds a lock on `dir`
  // (this process's own locks aside): what keeps a real run out while a dry
  // run, whose lock is shared, could take its own.
  virtual Status HeldByAnotherProgram(const std::string& dir, bool& held) = 0;

  // Another name in `dir` that differs from `name` only in letter case, or
  // empty.
  virtual std::string NameInOtherCase(const std::string& dir, const std::string& name) = 0;
  // The names in the directory `dir` but "." and "..", in no order; a
  // symbolic link at `dir` is not followed (ENOTDIR, as any other name that
  // is no directory).
  virtual Status ListNames(const std::string& dir, std::vector<std::string>& names) = 0;
  virtual std::string CurrentDirectory() = 0;
  // The permission bits a file created with 0666 gets under the umask.
  virtual ModeBits DefaultFileMode() = 0;

  // Renames `from` to `to` and never replaces a file already called `to`:
  // with the no-replace flag, or where the file system refuses it, link
  // then unlink (should the unlink fail, the link is taken back), the
  // directories of both names synced between the two when they differ; a
  // directory, which takes no link, by rename(2) once nothing is called `to`.
  Status RenameNoReplace(const std::string& from, const std::string& to);
  // Creates `path` (CreateExclusive), writes `bytes`, syncs and closes it.
  // On failure the file may be left behind for the caller to remove.
  Status WriteNewFileSynced(const std::string& path, const std::string& bytes);
  bool PathExists(const std::string& path);  // lstat: a dangling link exists too
  // What a name that is not a regular file is, for messages: "a directory",
  // "a symbolic link", "a FIFO", "a device", "a socket"; empty for a regular
  // file or a name that does not exist.
  std::string KindOfName(const std::string& path);
};

// Everything of `path` up to its last '/' (kept, so "/" stays the root):
// the directory of the file `path` names, empty for the current directory.
// "TXT/PRE" gives "TXT/", "PRE" gives "".
std::string DirectoryPartOf(const std::string& path);

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_FILE_SYSTEM_H_
