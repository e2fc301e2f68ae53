// The buffered file the run reads and writes its records through, over a
// FileHandle of the file system (platform/file_system.h): binary or text
// mode, record reads in place, lines made in place. A File keeps the first
// failure of its writes and reads, so that the close reports it.
#ifndef QUILLCOUNT_PLATFORM_FILE_H_
#define QUILLCOUNT_PLATFORM_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/content_sum.h"
#include "platform/file_system.h"
#include "platform/stamp.h"
#include "platform/types.h"

namespace qc {

enum class FileMode {
  kRead,         // binary read
  kWriteBinary,  // binary write
  kWriteText,    // text write: each line feed goes out as CR LF
};

// An open file with its own buffer: a record read or written is a memcpy,
// the file system is called once per buffer, and every write but the last
// of a file is one whole 64 KiB block at a multiple of 64 KiB. Errors are
// sticky: once a write failed, every later write and the close report
// failure too. A File is never copied, only moved; one that goes out of
// scope open is closed without its buffer being written (CloseFile is the
// checked way to end a file).
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // The first failure of anything written to or read from the file since
  // it was opened (sticky), and its errno; kept after the close.
  bool failed() const { return failed_; }
  int error() const { return error_; }
  // Space was reserved past what is written (ReserveSpace).
  bool reserved() const { return reserved_; }
  // The sum of every byte written to the handle since the file was opened;
  // kept after its close, until the File is opened again.
  const ContentSum& sum() const { return sum_; }

 private:
  friend Status AttachFile(File& file, std::unique_ptr<FileHandle> handle, const std::string& path,
                           FileMode mode);
  friend Status OpenRegularInput(FileSystem& fs, File& file, const std::string& path,
                                 FileStamp& stamp);
  friend Status CreateNewFile(FileSystem& fs, File& file, const std::string& path, FileMode mode);
  friend Status SetOwnerAndMode(File& file, UserId owner, GroupId group, ModeBits mode);
  friend void ReserveSpace(File& file, FileOffset size);
  friend void AbandonFile(File& file);
  friend size_t ReadBytes(File& file, void* data, size_t count);
  friend char* ReadInPlace(File& file, void* spill, size_t count);
  friend Status SeekTo(File& file, FileOffset offset);
  friend Status StampOf(const File& file, FileStamp& stamp);
  friend Status WriteBytesBeyondBuffer(File& file, const void* data, size_t count);
  friend Status WriteBytes(File& file, const void* data, size_t count);
  friend char* WriteRoomElsewhere(File& file, size_t size);
  friend char* WriteRoom(File& file, size_t size);
  friend Status CommitRoomWithWrite(File& file, size_t used);
  friend Status CommitRoom(File& file, size_t used);
  friend Status FlushFile(File& file);
  friend Status CloseFile(File& file);

  // Closes the handle unchecked, frees the buffer and forgets the rest.
  static void Release(File& file);
  // Keeps the first failure; gives `error`.
  static Status Fail(File& file, int error);
  // Writes all of `count` bytes through the handle: the one way out of the
  // buffer (a running account of what the file holds belongs here).
  static Status WriteAll(File& file, const char* data, size_t count);
  static Status Append(File& file, const char* data, size_t count);
  static size_t ReadBeyondBuffer(File& file, char* out, size_t count);

  std::unique_ptr<FileHandle> handle_;
  FileMode mode_ = FileMode::kRead;
  std::string path_;
  bool failed_ = false;
  int error_ = 0;  // errno of the first failure
  // The block's end while the file is open for writing and has not failed,
  // else 0: the usual cases of WriteRoom and CommitRoom, made for every
  // line and record, test this one field.
  size_t usualEnd_ = 0;
  bool syncOnClose_ = false;
  bool reserved_ = false;
  // A file synced on close has its writing to the disk started every few
  // megabytes while the run goes on, so that the sync at the close waits
  // only for the last of it.
  FileOffset written_ = 0;     // bytes written to the handle
  FileOffset writeStart_ = 0;  // bytes whose writing to the disk was started
  ContentSum sum_;
  char* buffer_ = nullptr;
  size_t bufferUsed_ = 0;  // bytes waiting to be written, or bytes held for reading
  size_t bufferPos_ = 0;   // next byte to hand out when reading
};

// The size of a file's buffer: every write but the last is one such block.
constexpr size_t kFileBlockSize = 1 << 16;

// Opens an input that must be a regular file (FileSystem::OpenInput),
// closing first whatever `file` still held. The stamp is the open file's.
[[nodiscard]] Status OpenRegularInput(FileSystem& fs, File& file, const std::string& path,
                                      FileStamp& stamp);
// Creates `path` afresh for writing (FileSystem::CreateExclusive: mode 0600,
// never through an existing name). It is synced when it is closed.
[[nodiscard]] Status CreateNewFile(FileSystem& fs, File& file, const std::string& path,
                                   FileMode mode);
// Puts `handle`, opened on `path`, under `file` with a buffer, closing first
// whatever `file` still held.
[[nodiscard]] Status AttachFile(File& file, std::unique_ptr<FileHandle> handle,
                                const std::string& path, FileMode mode);
// Gives an open file `owner` and `group` (only when they differ from its
// own), then exactly the permission bits of `mode`.
[[nodiscard]] Status SetOwnerAndMode(File& file, UserId owner, GroupId group, ModeBits mode);
// Reserves disk space for `size` bytes of a file created afresh, beyond what
// it holds, without changing its size: the blocks are found at once, not
// while each block is written. A disk without the room fails the file as a
// write would (ENOSPC, kept for its close), so that a run stops before it
// writes rather than half-way; a file system that cannot reserve leaves the
// file as it was. The close gives back whatever was reserved past the end of
// what was written.
void ReserveSpace(File& file, FileOffset size);
// Closes the file without writing what its buffer holds; nothing is checked.
void AbandonFile(File& file);

// Reads up to `count` bytes; gives the number read (fewer only at the end
// of the file or on an error, which the file keeps).
size_t ReadBytes(File& file, void* data, size_t count);
// The next `count` bytes without a copy: where they lie in the file's
// buffer when it holds all of them, else read into `spill` (room for
// `count` bytes). Good until the file is read again, and may be changed in
// place. Null when fewer than `count` bytes were left (they are read, as
// by ReadBytes).
inline char* ReadInPlace(File& file, void* spill, size_t count) {
  // No buffer holds nothing: the one comparison tells both.
  if (count <= file.bufferUsed_ - file.bufferPos_ && count != 0) {
    char* const at = file.buffer_ + file.bufferPos_;  // all of it in the buffer: the usual case
    file.bufferPos_ += count;
    return at;
  }
  return ReadBytes(file, spill, count) == count ? static_cast<char*>(spill) : nullptr;
}
// Positions a file opened for reading at byte `offset` from its start.
Status SeekTo(File& file, FileOffset offset);
[[nodiscard]] Status StampOf(const File& file, FileStamp& stamp);

// WriteBytes for what does not simply fit the buffer, and for text mode.
// The usual cases of WriteBytes, WriteRoom and CommitRoom are a few
// instructions, made for every user more than once: always inline.
Status WriteBytesBeyondBuffer(File& file, const void* data, size_t count);
__attribute__((always_inline)) inline Status WriteBytes(File& file, const void* data, size_t count) {
  if (file.mode_ != FileMode::kWriteText && !file.failed_ &&
      count <= kFileBlockSize - file.bufferUsed_) {
    __builtin_memcpy(file.buffer_ + file.bufferUsed_, data, count);  // room in the buffer: the usual case
    file.bufferUsed_ += count;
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
  if (file.usualEnd_ != 0 && size <= kWriteRoomLimit) {
    return file.buffer_ + file.bufferUsed_;  // the usual case: room after what waits
  }
  return WriteRoomElsewhere(file, size);
}
// Keeps the first `used` bytes of the room last given by WriteRoom.
Status CommitRoomWithWrite(File& file, size_t used);  // CommitRoom but for the usual case
__attribute__((always_inline)) inline Status CommitRoom(File& file, size_t used) {
  if (file.bufferUsed_ + used < file.usualEnd_) {
    file.bufferUsed_ += used;  // the usual case: no whole block yet
    return Status{};
  }
  return CommitRoomWithWrite(file, used);
}
Status FlushFile(File& file);
// Flushes, gives back space reserved past the end, syncs (when asked for
// with syncOnClose) and closes. Fails with the first failure of anything
// written to (or read from) the file since it was opened; that error stays
// in file.error_.
[[nodiscard]] Status CloseFile(File& file);

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_FILE_H_
