/*
 * Moves bytes between callers and a FileHandle through one allocated buffer, used for either
 * reading or writing. Written bytes gather there and leave through WriteAll, which also sums and
 * counts them; reads are served from it and refilled by ReadBeyondBuffer. Fail keeps the first
 * error, which stops later output and refills and becomes the result of CloseFile. Opening starts
 * with Release, and closing an open file ends with it.
 */
#include "platform/file.h"

#include <errno.h>
#include <string.h>

#include <cstdlib>
#include <utility>

// A C library without disk quotas has no error for them.
#ifndef EDQUOT
#define EDQUOT ENOSPC
#endif

namespace qc {
namespace {

// A write buffer has kWriteRoomLimit bytes beyond its block: a line made in
// place (WriteRoom) may run past the block's end, and what ran past starts
// the next block.
constexpr size_t kBufferSize = kFileBlockSize;
constexpr size_t kBufferAllocation = kBufferSize + kWriteRoomLimit;
// 4 MiB, or 64 full blocks of 64 KiB: the 64th block since the last start is the one that triggers
// the next.
constexpr FileOffset kWritebackStep = 4 << 20;

constexpr Status kOk{};

}  // namespace

// May be called on a file already released: the handle and buffer pointers are null by then, and
// free accepts null. It also wipes the error and the sum, so CloseFile copies them first.
void File::Release(File& file) {
  file.handle_.reset();
  free(file.buffer_);
  file.mode_ = FileMode::kRead;
  file.path_.clear();
  file.failed_ = false;
  file.error_ = 0;
  file.usualEnd_ = 0;
  file.syncOnClose_ = false;
  file.reserved_ = false;
  file.written_ = 0;
  file.writeStart_ = 0;
  file.sum_ = ContentSum();
  file.buffer_ = nullptr;
  file.bufferUsed_ = 0;
  file.bufferPos_ = 0;
}

// After ENOSPC and then EIO, error_ stays ENOSPC while the second call returns EIO. Clearing
// usualEnd_ sends WriteRoom and CommitRoom to their slower halves, which look at failed_.
Status File::Fail(File& file, int error) {
  if (!file.failed_) {
    file.failed_ = true;
    file.error_ = error;
    file.usualEnd_ = 0;
  }
  return Status{error};
}

// Starts the writing to the disk every few megabytes too.
Status File::WriteAll(File& file, const char* data, size_t count) {
  const Status written = file.handle_->Write(data, count);
  if (!written.ok()) return File::Fail(file, written.error);
  // Added only after the write succeeded, so the bytes of a failed write are in neither the sum
  // nor the count.
  file.sum_.Add(data, count);
  file.written_ += static_cast<FileOffset>(count);
  if (file.syncOnClose_ && file.written_ - file.writeStart_ >= kWritebackStep) {
    // Only a hint: the sync at the close is what is checked.
    file.handle_->StartWriteback(file.writeStart_, file.written_ - file.writeStart_);
    file.writeStart_ = file.written_;
  }
  return kOk;
}

// A full block is written only when more bytes arrive. With 65,530 bytes waiting and 10 to add, 6
// fill the block, it goes out, and 4 start the next one.
Status File::Append(File& file, const char* data, size_t count) {
  if (file.failed_) return Status{file.error_};
  while (count > 0) {
    if (file.bufferUsed_ == kBufferSize) {
      Status flushed = File::WriteAll(file, file.buffer_, file.bufferUsed_);
      if (!flushed.ok()) return flushed;
      file.bufferUsed_ = 0;
    }
    size_t room = kBufferSize - file.bufferUsed_;
    size_t take = count < room ? count : room;
    memcpy(file.buffer_ + file.bufferUsed_, data, take);
    file.bufferUsed_ += take;
    data += take;
    count -= take;
  }
  return kOk;
}

// ReadBytes when the buffer does not hold all of it: kept apart, so that
// the usual case is a comparison and a memcpy.
__attribute__((noinline)) size_t File::ReadBeyondBuffer(File& file, char* out, size_t count) {
  size_t done = 0;
  if (!file.handle_) {
    File::Fail(file, EBADF);
    return 0;
  }
  while (done < count) {
    if (file.bufferPos_ == file.bufferUsed_) {
      // Bytes already buffered are still handed out after a failure; only the refill is refused.
      if (file.failed_) break;
      size_t got = 0;
      const Status read = file.handle_->Read(file.buffer_, kBufferSize, got);
      if (!read.ok()) {
        File::Fail(file, read.error);
        break;
      }
      // The end of the file is not a failure: the caller sees it as a short count.
      if (got == 0) break;
      file.bufferUsed_ = got;
      file.bufferPos_ = 0;
    }
    size_t avail = file.bufferUsed_ - file.bufferPos_;
    size_t take = count - done < avail ? count - done : avail;
    memcpy(out + done, file.buffer_ + file.bufferPos_, take);
    file.bufferPos_ += take;
    done += take;
  }
  return done;
}


File::~File() { File::Release(*this); }

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  // Moving a file onto itself would otherwise release the very handle and buffer it is to keep.
  if (this == &other) return *this;
  File::Release(*this);
  handle_ = std::move(other.handle_);
  mode_ = other.mode_;
  path_ = std::move(other.path_);
  failed_ = other.failed_;
  error_ = other.error_;
  usualEnd_ = other.usualEnd_;
  syncOnClose_ = other.syncOnClose_;
  reserved_ = other.reserved_;
  written_ = other.written_;
  writeStart_ = other.writeStart_;
  sum_ = other.sum_;
  buffer_ = other.buffer_;
  bufferUsed_ = other.bufferUsed_;
  bufferPos_ = other.bufferPos_;
  // The buffer now belongs to this file; without this, releasing `other` would free it.
  other.buffer_ = nullptr;
  File::Release(other);
  return *this;
}

// When the buffer cannot be allocated, `handle` has not been moved into the file, so it is closed
// as the parameter is destroyed.
Status AttachFile(File& file, std::unique_ptr<FileHandle> handle, const std::string& path,
                  FileMode mode) {
  File::Release(file);
  file.path_ = path;
  file.mode_ = mode;
  file.buffer_ = static_cast<char*>(malloc(kBufferAllocation));
  if (!file.buffer_) return Status{ENOMEM};
  file.handle_ = std::move(handle);
  if (mode != FileMode::kRead) file.usualEnd_ = kBufferSize;
  return kOk;
}

Status OpenRegularInput(FileSystem& fs, File& file, const std::string& path, FileStamp& stamp) {
  File::Release(file);
  file.path_ = path;
  std::unique_ptr<FileHandle> handle;
  const Status opened = fs.OpenInput(path, handle, stamp);
  if (!opened.ok()) return opened;
  return AttachFile(file, std::move(handle), path, FileMode::kRead);
}

Status CreateNewFile(FileSystem& fs, File& file, const std::string& path, FileMode mode) {
  File::Release(file);
  file.path_ = path;
  file.mode_ = mode;
  std::unique_ptr<FileHandle> handle;
  const Status created = fs.CreateExclusive(path, handle);
  if (!created.ok()) return created;
  const Status attached = AttachFile(file, std::move(handle), path, mode);
  // Must follow AttachFile, whose Release clears the flag.
  file.syncOnClose_ = attached.ok();
  return attached;
}

Status SetOwnerAndMode(File& file, UserId owner, GroupId group, ModeBits mode) {
  if (!file.handle_) return Status{EBADF};
  return file.handle_->SetOwnerAndMode(owner, group, mode);
}

// Failures other than a lack of room are dropped, and reserved_ stays false, so the close does not
// truncate.
void ReserveSpace(File& file, FileOffset size) {
  if (!file.handle_ || size <= 0 || file.failed_) return;
  const Status reserved = file.handle_->Reserve(size);
  if (reserved.ok()) {
    file.reserved_ = true;
  } else if (reserved.error == ENOSPC || reserved.error == EDQUOT) {
    File::Fail(file, reserved.error);
  }
}

void AbandonFile(File& file) { File::Release(file); }

size_t ReadBytes(File& file, void* data, size_t count) {
  // A file without a buffer takes the other path even for a count of 0, and fails there with
  // EBADF.
  if (file.buffer_ && count <= file.bufferUsed_ - file.bufferPos_) {
    memcpy(data, file.buffer_ + file.bufferPos_, count);  // all of it in the buffer: the usual case
    file.bufferPos_ += count;
    return count;
  }
  return File::ReadBeyondBuffer(file, static_cast<char*>(data), count);
}

Status SeekTo(File& file, FileOffset offset) {
  if (!file.handle_) return File::Fail(file, EBADF);
  const Status sought = file.handle_->Seek(offset);
  if (!sought.ok()) return File::Fail(file, sought.error);
  // Drops what was read at the old position, so that the next read refills from the new one.
  file.bufferUsed_ = 0;
  file.bufferPos_ = 0;
  return kOk;
}

// A failure here is returned but not kept, so the close does not report it.
Status StampOf(const File& file, FileStamp& stamp) {
  if (!file.handle_) return Status{EBADF};
  return file.handle_->Stat(stamp);
}

Status WriteBytesBeyondBuffer(File& file, const void* data, size_t count) {
  const char* bytes = static_cast<const char*>(data);
  if (file.mode_ != FileMode::kWriteText) return File::Append(file, bytes, count);
  // Text mode: each line feed becomes CR LF, nothing else changes.
  const char* end = bytes + count;
  while (const char* feed = static_cast<const char*>(memchr(bytes, '\n', static_cast<size_t>(end - bytes)))) {
    // Called even for an empty stretch: on a failed file it returns the error before the pair
    // below is stored.
    Status appended = File::Append(file, bytes, static_cast<size_t>(feed - bytes));
    if (!appended.ok()) return appended;
    if (file.bufferUsed_ + 2 <= kBufferSize) {
      file.buffer_[file.bufferUsed_++] = '\r';
      file.buffer_[file.bufferUsed_++] = '\n';
    } else {
      // The pair may straddle two blocks: with 65,535 bytes waiting, CR ends one block and LF
      // starts the next.
      appended = File::Append(file, "\r\n", 2);
      if (!appended.ok()) return appended;
    }
    bytes = feed + 1;
  }
  return File::Append(file, bytes, static_cast<size_t>(end - bytes));
}

Status WriteText(File& file, const std::string& text) {
  return WriteBytes(file, text.data(), text.size());
}

// A failed file gets the buffer's start, so the caller can fill its line as usual;
// CommitRoomWithWrite then returns the error and keeps none of it.
char* WriteRoomElsewhere(File& file, size_t size) {
  if (size > kWriteRoomLimit || file.mode_ == FileMode::kRead) return nullptr;
  if (!file.buffer_) return nullptr;
  if (file.failed_) return file.buffer_;  // nothing more goes out
  // Never more than a whole block waits (Append and CommitRoom write it
  // out), so the room is there.
  return file.buffer_ + file.bufferUsed_;
}

// `used` must not exceed the size asked of WriteRoom. With 65,000 bytes waiting and 700 more, the
// total is 65,700: one block of 65,536 is written and the last 164 move to the front. At most
// 4,096 bytes can be left over.
Status CommitRoomWithWrite(File& file, size_t used) {
  if (file.failed_) return Status{file.error_};
  file.bufferUsed_ += used;
  if (file.bufferUsed_ < kBufferSize) return kOk;
  Status written = File::WriteAll(file, file.buffer_, kBufferSize);
  if (!written.ok()) return written;
  file.bufferUsed_ -= kBufferSize;
  memmove(file.buffer_, file.buffer_ + kBufferSize, file.bufferUsed_);
  return kOk;
}

// Writes a short block when the buffer is partly full, so blocks stay at multiples of 64 KiB only
// if nothing is written afterwards. In a file opened for reading the buffer holds input, which
// must not go out.
Status FlushFile(File& file) {
  if (file.failed_) return Status{file.error_};
  if (!file.handle_ || file.mode_ == FileMode::kRead || file.bufferUsed_ == 0) return kOk;
  Status flushed = File::WriteAll(file, file.buffer_, file.bufferUsed_);
  if (!flushed.ok()) return flushed;
  file.bufferUsed_ = 0;
  return kOk;
}

// The order matters: the flush makes written_ final for the truncation, and the sync comes after
// both so that it covers them. A failure skips the steps up to the sync, but the handle is still
// closed. For a file opened for reading, only an earlier read or seek failure is reported; Release
// closes it.
Status CloseFile(File& file) {
  if (!file.handle_) return kOk;
  if (file.mode_ != FileMode::kRead) {
    bool flushed = FlushFile(file).ok();
    if (flushed && file.reserved_) {
      // The size stays; the blocks reserved past it go back to the disk.
      const Status trimmed = file.handle_->Truncate(file.written_);
      if (!trimmed.ok()) {
        File::Fail(file, trimmed.error);
        flushed = false;
      }
    }
    if (flushed && file.syncOnClose_) {
      const Status synced = file.handle_->Sync();
      if (!synced.ok()) File::Fail(file, synced.error);
    }
    const Status closed = file.handle_->Close();
    if (!closed.ok()) File::Fail(file, closed.error);
  }
  const int error = file.failed_ ? file.error_ : 0;
  const ContentSum sum = file.sum_;
  File::Release(file);
  // Put back after Release, so that error() and sum() still answer for the closed file.
  file.error_ = error;
  file.sum_ = sum;
  return Status{error};
}

}  // namespace qc
