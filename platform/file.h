// Files, as the run uses them: buffered record reads and writes, text mode,
// stamps, renames that never replace, directory syncs. Each operation that
// can fail gives a Status carrying the errno of its failure; a File also
// keeps the first failure of its writes and reads, so that the close reports
// it. Every open, read refill, write, sync, close and rename is counted
// through the fault seam (platform/fault.h).
#ifndef QUILLCOUNT_PLATFORM_FILE_H_
#define QUILLCOUNT_PLATFORM_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qc {

// The outcome of an operation: success, or the errno of its failure.
struct Status {
  int error = 0;
  bool ok() const { return error == 0; }
};

// The system's text for an errno value.
std::string ErrorText(int error);

enum class FileMode {
  kRead,         // binary read
  kWriteBinary,  // binary write: created, or emptied if present
  kWriteText,    // text write: each line feed goes out as CR LF
};

// Identity of a file as seen by stat: used to notice that another process
// replaced or rewrote a file while the run worked, and to give a new file
// the owner and mode of the one it stands for. The status-change time moves
// with every write, rename or utimensat, and no writer can set it back.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  int64_t ctimeSec = 0;
  int64_t ctimeNsec = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};
// Same device, inode, size, modification and status-change time.
bool SameFile(const FileStamp& a, const FileStamp& b);
// The run's own rename or removal of another name of a file (a hard link)
// moves that file's status-change time. When `now` is `expected` with only
// that time moved, `expected` takes it, so that the check for another
// writer does not take the run's own step for one; anything else stays.
void FollowOwnStatusChange(FileStamp& expected, const FileStamp& now);

// An open file with its own buffer: a record read or written is a memcpy,
// the system is called once per buffer, and every write but the last of a
// file is one whole 64 KiB block at a multiple of 64 KiB. Errors are sticky: once a write
// failed, every later write and the close report failure too. A File is
// never copied; one that goes out of scope open is closed without its
// buffer being written (CloseFile is the checked way to end a file).
struct File {
  int fd = -1;
  FileMode mode = FileMode::kRead;
  std::string path;
  std::string* memory = nullptr;  // set for a file held in memory (tests)
  bool failed = false;
  int error = 0;  // errno of the first failure
  bool syncOnClose = false;
  bool reserved = false;  // space was reserved past what is written (ReserveSpace)
  // A file synced on close has its writing to the disk started every few
  // megabytes while the run goes on, so that the sync at the close waits
  // only for the last of it.
  off_t written = 0;     // bytes written to the fd
  off_t writeStart = 0;  // bytes whose writing to the disk was started
  char* buffer = nullptr;
  size_t bufferUsed = 0;  // bytes waiting to be written, or bytes held for reading
  size_t bufferPos = 0;   // next byte to hand out when reading

  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
};

// The size of a file's buffer: every write but the last is one such block.
constexpr size_t kFileBlockSize = 1 << 16;

// Opens `path`, closing first whatever `file` still held. For the write
// modes, `permissions` (when not negative) is set on the file with fchmod,
// whatever the umask or an earlier mode was. With `truncate` false a file
// opened for writing keeps its bytes until TruncateFile empties it.
[[nodiscard]] Status OpenFile(File& file, const std::string& path, FileMode mode,
                              int permissions = -1, bool truncate = true);
Status TruncateFile(File& file);  // counted as a write; sticky like one
// Opens an input that must be a regular file: never through a symbolic link
// (ELOOP), and without waiting on a FIFO or device, which is refused as not
// a regular file (EISDIR for a directory, ENXIO otherwise). The stamp is the
// open file's.
[[nodiscard]] Status OpenRegularInput(File& file, const std::string& path, FileStamp& stamp);
// Creates `path` afresh for writing, mode 0600, never through an existing
// name (EEXIST when anything is called so, a dangling link included). It is
// synced when it is closed.
[[nodiscard]] Status CreateNewFile(File& file, const std::string& path, FileMode mode);
// Gives an open file `owner` and `group` (fchown, only when they differ from
// its own), then exactly the permission bits of `mode`.
[[nodiscard]] Status SetOwnerAndMode(File& file, uid_t owner, gid_t group, mode_t mode);
// Reserves disk space for `size` bytes of a file created afresh, beyond what
// it holds, without changing its size: the blocks are found at once, not
// while each block is written. Only a hint: a file system that cannot, or a
// disk without the room, leaves the file as it was. The close gives back
// whatever was reserved past the end of what was written.
void ReserveSpace(File& file, off_t size);
// Closes the file without writing what its buffer holds; nothing is checked.
void AbandonFile(File& file);
// A file whose bytes go to `sink` instead of the disk (text mode translates
// as on disk). Writes to it never fail.
void OpenMemoryFile(File& file, std::string* sink, FileMode mode);
bool IsOpen(const File& file);

// Reads up to `count` bytes; gives the number read (fewer only at the end
// of the file or on an error, which the file keeps).
size_t ReadBytes(File& file, void* data, size_t count);
// The next `count` bytes without a copy: where they lie in the file's
// buffer when it holds all of them, else read into `spill` (room for
// `count` bytes). Good until the file is read again, and may be changed in
// place. Null when fewer than `count` bytes were left (they are read, as
// by ReadBytes).
inline char* ReadInPlace(File& file, void* spill, size_t count) {
  if (file.buffer && count <= file.bufferUsed - file.bufferPos) {
    char* const at = file.buffer + file.bufferPos;  // all of it in the buffer: the usual case
    file.bufferPos += count;
    return at;
  }
  return ReadBytes(file, spill, count) == count ? static_cast<char*>(spill) : nullptr;
}
// Positions a file opened for reading at byte `offset` from its start.
Status SeekTo(File& file, off_t offset);
[[nodiscard]] Status StampOf(const File& file, FileStamp& stamp);

// WriteBytes for what does not simply fit the buffer, and for text mode.
// The usual cases of WriteBytes, WriteRoom and CommitRoom are a few
// instructions, made for every user more than once: always inline.
Status WriteBytesBeyondBuffer(File& file, const void* data, size_t count);
__attribute__((always_inline)) inline Status WriteBytes(File& file, const void* data, size_t count) {
  if (file.mode != FileMode::kWriteText && !file.failed && !file.memory &&
      count <= kFileBlockSize - file.bufferUsed) {
    __builtin_memcpy(file.buffer + file.bufferUsed, data, count);  // room in the buffer: the usual case
    file.bufferUsed += count;
    return Status{};
  }
  return WriteBytesBeyondBuffer(file, data, count);
}
Status WriteText(File& file, const std::string& text);
// Room for `size` bytes (at most kWriteRoomLimit) at the end of what the
// file holds, to be filled in place and then kept with CommitRoom: a line
// is made where it will be written, with no copy. The bytes go out as they
// are, in text mode too (whoever fills the room writes CR LF itself). Null
// for a file that is not open for writing or a `size` over the limit; a
// failed file gives room whose bytes are dropped.
constexpr size_t kWriteRoomLimit = 4096;
char* WriteRoomElsewhere(File& file, size_t size);  // WriteRoom but for the usual case
__attribute__((always_inline)) inline char* WriteRoom(File& file, size_t size) {
  if (file.buffer && !file.memory && !file.failed && file.mode != FileMode::kRead &&
      size <= kWriteRoomLimit) {
    return file.buffer + file.bufferUsed;  // the usual case: room after what waits
  }
  return WriteRoomElsewhere(file, size);
}
// Keeps the first `used` bytes of the room last given by WriteRoom.
Status CommitRoomWithWrite(File& file, size_t used);  // CommitRoom but for the usual case
__attribute__((always_inline)) inline Status CommitRoom(File& file, size_t used) {
  if (!file.memory && !file.failed && file.bufferUsed + used < kFileBlockSize) {
    file.bufferUsed += used;  // the usual case: no whole block yet
    return Status{};
  }
  return CommitRoomWithWrite(file, used);
}
Status FlushFile(File& file);
// Flushes, gives back space reserved past the end, syncs (when asked for
// with syncOnClose) and closes. Fails with
// the first failure of anything written to (or read from) the file since it
// was opened; that error stays in file.error.
[[nodiscard]] Status CloseFile(File& file);

[[nodiscard]] Status StampOfPath(const std::string& path, FileStamp& stamp);
bool PathExists(const std::string& path);  // lstat: a dangling link exists too
bool IsRegular(const FileStamp& stamp);
bool IsDirectory(const FileStamp& stamp);
// What a name that is not a regular file is, for messages: "a directory",
// "a symbolic link", "a FIFO", "a device", "a socket"; empty for a regular
// file or a name that does not exist.
std::string KindOfName(const std::string& path);
// Another name in `dir` that differs from `name` only in letter case, or
// empty.
std::string NameInOtherCase(const std::string& dir, const std::string& name);
std::string CurrentDirectory();
// The permission bits a file created with 0666 gets under the umask.
mode_t DefaultFileMode();

// The name itself as lstat sees it: a symbolic link is the link, not what it
// points to. A name that does not exist is no failure: `exists` is false.
// Counted (kStat).
[[nodiscard]] Status LookAtName(const std::string& path, FileStamp& stamp, bool& exists);
// Renames `from` to `to` and never replaces a file already called `to`:
// renameat2 with RENAME_NOREPLACE, or where the file system refuses the
// flag, link then unlink (each counted: kRename, then kLink and kUnlink).
[[nodiscard]] Status RenameNoReplace(const std::string& from, const std::string& to);
// rename(2): whatever is called `to` (a file, a link, a FIFO) is replaced as
// a name, never opened. Counted (kRename).
[[nodiscard]] Status RenameReplacing(const std::string& from, const std::string& to);
// unlink(2). Counted (kUnlink).
[[nodiscard]] Status RemoveName(const std::string& path);
// Creates `path` (never through an existing name: it must not exist), mode
// 0600, writes `bytes`, syncs and closes it; each step counted. On failure
// the file may be left behind for the caller to remove.
[[nodiscard]] Status WriteNewFileSynced(const std::string& path, const std::string& bytes);
// Reads the whole of a regular file of at most `maxBytes` bytes; a link, a
// FIFO, a directory or a device is refused (EINVAL) without blocking, a
// larger file too (EFBIG). Counted (kOpen).
[[nodiscard]] Status ReadSmallFile(const std::string& path, size_t maxBytes, std::string& bytes);
[[nodiscard]] Status SyncDirectory(const std::string& dir);

// A lock on a directory (flock on a descriptor of it), held until
// UnlockDirectory or the end of the process. Non-blocking: EWOULDBLOCK when
// another process holds it in a way that excludes this one.
struct DirectoryLock {
  int fd = -1;
};
[[nodiscard]] Status LockDirectory(DirectoryLock& lock, const std::string& dir, bool exclusive);
void UnlockDirectory(DirectoryLock& lock);

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_FILE_H_
