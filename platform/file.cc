#include "platform/file.h"

#include <errno.h>
#include <string.h>

#include <cstdlib>
#include <utility>

namespace qc {
namespace {

// A write buffer has kWriteRoomLimit bytes beyond its block: a line made in
// place (WriteRoom) may run past the block's end, and what ran past starts
// the next block.
constexpr size_t kBufferSize = kFileBlockSize;
constexpr size_t kBufferAllocation = kBufferSize + kWriteRoomLimit;
constexpr FileOffset kWritebackStep = 4 << 20;

constexpr Status kOk{};

// Closes the handle unchecked, frees the buffer and forgets everything else.
void Release(File& file) {
  file.handle.reset();
  free(file.buffer);
  file.mode = FileMode::kRead;
  file.path.clear();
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

// Writes all of `count` bytes through the handle and starts their writing
// to the disk every few megabytes.
Status WriteAll(File& file, const char* data, size_t count) {
  const Status written = file.handle->Write(data, count);
  if (!written.ok()) return Fail(file, written.error);
  file.written += static_cast<FileOffset>(count);
  if (file.syncOnClose && file.written - file.writeStart >= kWritebackStep) {
    // Only a hint: the sync at the close is what is checked.
    file.handle->StartWriteback(file.writeStart, file.written - file.writeStart);
    file.writeStart = file.written;
  }
  return kOk;
}

Status Append(File& file, const char* data, size_t count) {
  if (file.failed) return Status{file.error};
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

// ReadBytes when the buffer does not hold all of it: kept apart, so that
// the usual case is a comparison and a memcpy.
__attribute__((noinline)) size_t ReadBeyondBuffer(File& file, char* out, size_t count) {
  size_t done = 0;
  if (!file.handle) {
    Fail(file, EBADF);
    return 0;
  }
  while (done < count) {
    if (file.bufferPos == file.bufferUsed) {
      if (file.failed) break;
      size_t got = 0;
      const Status read = file.handle->Read(file.buffer, kBufferSize, got);
      if (!read.ok()) {
        Fail(file, read.error);
        break;
      }
      if (got == 0) break;
      file.bufferUsed = got;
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

File::~File() { Release(*this); }

Status AttachFile(File& file, std::unique_ptr<FileHandle> handle, const std::string& path,
                  FileMode mode) {
  Release(file);
  file.path = path;
  file.mode = mode;
  file.buffer = static_cast<char*>(malloc(kBufferAllocation));
  if (!file.buffer) return Status{ENOMEM};
  file.handle = std::move(handle);
  return kOk;
}

Status OpenRegularInput(FileSystem& fs, File& file, const std::string& path, FileStamp& stamp) {
  Release(file);
  file.path = path;
  std::unique_ptr<FileHandle> handle;
  const Status opened = fs.OpenInput(path, handle, stamp);
  if (!opened.ok()) return opened;
  return AttachFile(file, std::move(handle), path, FileMode::kRead);
}

Status CreateNewFile(FileSystem& fs, File& file, const std::string& path, FileMode mode) {
  Release(file);
  file.path = path;
  file.mode = mode;
  std::unique_ptr<FileHandle> handle;
  const Status created = fs.CreateExclusive(path, handle);
  if (!created.ok()) return created;
  const Status attached = AttachFile(file, std::move(handle), path, mode);
  file.syncOnClose = attached.ok();
  return attached;
}

Status SetOwnerAndMode(File& file, UserId owner, GroupId group, ModeBits mode) {
  if (!file.handle) return Status{EBADF};
  return file.handle->SetOwnerAndMode(owner, group, mode);
}

void ReserveSpace(File& file, FileOffset size) {
  if (!file.handle || size <= 0) return;
  if (file.handle->Reserve(size)) file.reserved = true;
}

void AbandonFile(File& file) { Release(file); }

bool IsOpen(const File& file) { return file.handle != nullptr; }

size_t ReadBytes(File& file, void* data, size_t count) {
  if (file.buffer && count <= file.bufferUsed - file.bufferPos) {
    memcpy(data, file.buffer + file.bufferPos, count);  // all of it in the buffer: the usual case
    file.bufferPos += count;
    return count;
  }
  return ReadBeyondBuffer(file, static_cast<char*>(data), count);
}

Status SeekTo(File& file, FileOffset offset) {
  if (!file.handle) return Fail(file, EBADF);
  const Status sought = file.handle->Seek(offset);
  if (!sought.ok()) return Fail(file, sought.error);
  file.bufferUsed = 0;
  file.bufferPos = 0;
  return kOk;
}

Status StampOf(const File& file, FileStamp& stamp) {
  if (!file.handle) return Status{EBADF};
  return file.handle->Stat(stamp);
}

Status WriteBytesBeyondBuffer(File& file, const void* data, size_t count) {
  const char* bytes = static_cast<const char*>(data);
  if (file.mode != FileMode::kWriteText) return Append(file, bytes, count);
  // Text mode: each line feed becomes CR LF, nothing else changes.
  const char* end = bytes + count;
  while (const char* feed = static_cast<const char*>(memchr(bytes, '\n', static_cast<size_t>(end - bytes)))) {
    Status appended = Append(file, bytes, static_cast<size_t>(feed - bytes));
    if (!appended.ok()) return appended;
    if (file.bufferUsed + 2 <= kBufferSize) {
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
  if (!file.buffer) return nullptr;
  if (file.failed) return file.buffer;  // nothing more goes out
  // Never more than a whole block waits (Append and CommitRoom write it
  // out), so the room is there.
  return file.buffer + file.bufferUsed;
}

Status CommitRoomWithWrite(File& file, size_t used) {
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
  if (!file.handle || file.mode == FileMode::kRead || file.bufferUsed == 0) return kOk;
  Status flushed = WriteAll(file, file.buffer, file.bufferUsed);
  if (!flushed.ok()) return flushed;
  file.bufferUsed = 0;
  return kOk;
}

Status CloseFile(File& file) {
  if (!file.handle) return kOk;
  if (file.mode != FileMode::kRead) {
    bool flushed = FlushFile(file).ok();
    if (flushed && file.reserved) {
      // The size stays; the blocks reserved past it go back to the disk.
      const Status trimmed = file.handle->Truncate(file.written);
      if (!trimmed.ok()) {
        Fail(file, trimmed.error);
        flushed = false;
      }
    }
    if (flushed && file.syncOnClose) {
      const Status synced = file.handle->Sync();
      if (!synced.ok()) Fail(file, synced.error);
    }
    const Status closed = file.handle->Close();
    if (!closed.ok()) Fail(file, closed.error);
  }
  const int error = file.failed ? file.error : 0;
  Release(file);
  file.error = error;
  return Status{error};
}

}  // namespace qc
