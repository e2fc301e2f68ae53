// A File whose bytes go to a string instead of the disk, for the tests of
// what is written (text mode translates as on disk). Writes to it never
// fail. What waits in the File's buffer reaches the string at FlushFile or
// CloseFile; a file opened for reading reads the string.
#ifndef QUILLCOUNT_TESTS_SUPPORT_MEMORY_FILE_H_
#define QUILLCOUNT_TESTS_SUPPORT_MEMORY_FILE_H_

#include <errno.h>
#include <string.h>

#include <memory>
#include <string>

#include "platform/file.h"

namespace qc {
namespace test {

class MemoryHandle final : public FileHandle {
 public:
  explicit MemoryHandle(std::string* bytes) : bytes_(bytes) {}
  Status Read(void* data, size_t count, size_t& got) override {
    got = pos_ < bytes_->size() ? bytes_->size() - pos_ : 0;
    if (got > count) got = count;
    memcpy(data, bytes_->data() + pos_, got);
    pos_ += got;
    return Status{};
  }
  Status Write(const void* data, size_t count) override {
    bytes_->append(static_cast<const char*>(data), count);
    return Status{};
  }
  Status Seek(FileOffset offset) override {
    pos_ = static_cast<size_t>(offset);
    return Status{};
  }
  Status Sync() override { return Status{}; }
  Status Truncate(FileOffset size) override {
    bytes_->resize(static_cast<size_t>(size));
    return Status{};
  }
  Status Close() override { return Status{}; }
  Status Stat(FileStamp& stamp) override {
    stamp = FileStamp();
    stamp.size = static_cast<FileOffset>(bytes_->size());
    return Status{};
  }
  Status SetOwnerAndMode(UserId, GroupId, ModeBits) override { return Status{}; }
  Status Reserve(FileOffset) override { return Status{EOPNOTSUPP}; }
  void StartWriteback(FileOffset, FileOffset) override {}

 private:
  std::string* bytes_;
  size_t pos_ = 0;
};

// `file` on `sink`, which it reads or appends to.
inline void OpenMemoryFile(File& file, std::string* sink, FileMode mode) {
  static_cast<void>(AttachFile(file, std::make_unique<MemoryHandle>(sink), "(memory)", mode));
}

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_MEMORY_FILE_H_
