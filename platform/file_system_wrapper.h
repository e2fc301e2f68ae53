// A file system that hands every operation to another one: the base of the
// file systems that change a few of them (the dry run's, which pretends its
// renames; the tests' fault injection) and pass the rest on.
#ifndef QUILLCOUNT_PLATFORM_FILE_SYSTEM_WRAPPER_H_
#define QUILLCOUNT_PLATFORM_FILE_SYSTEM_WRAPPER_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace qc {

// Passes each call on with its arguments unchanged and returns the target's result as it came, so
// statuses and out-parameters are the target's own. A derived class overrides the operations it
// changes and reaches the wrapped file system through target(). Calls that the target makes on
// itself stay inside the target and do not come back through the wrapper, so overriding one
// operation here does not alter another that the target builds from it.
class FileSystemWrapper : public FileSystem {
 public:
  // The target is borrowed, not owned: it must outlive this object.
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  // Const, yet gives a mutable reference: the constness of the wrapper does not reach the object
  // it refers to.
  FileSystem& target() const { return target_; }

  Status OpenInput(const std::string& path, std::unique_ptr<FileHandle>& file,
                   FileStamp& stamp) override {
    return target_.OpenInput(path, file, stamp);
  }
  Status CreateExclusive(const std::string& path, std::unique_ptr<FileHandle>& file) override {
    return target_.CreateExclusive(path, file);
  }
  Status ReadSmallFile(const std::string& path, size_t maxBytes, std::string& bytes) override {
    return target_.ReadSmallFile(path, maxBytes, bytes);
  }
  Status LookAtName(const std::string& path, FileStamp& stamp, bool& exists) override {
    return target_.LookAtName(path, stamp, exists);
  }
  Status Lstat(const std::string& path, FileStamp& stamp) override {
    return target_.Lstat(path, stamp);
  }
  Status StampOfPath(const std::string& path, FileStamp& stamp) override {
    return target_.StampOfPath(path, stamp);
  }
  // An override that does not call the target has to set `refused` itself, as nothing here gives
  // it a value; the same holds for `exists` and `held` below and above.
  Status RenameWithNoReplaceFlag(const std::string& from, const std::string& to,
                                 bool& refused) override {
    return target_.RenameWithNoReplaceFlag(from, to, refused);
  }
  Status Link(const std::string& from, const std::string& to) override {
    return target_.Link(from, to);
  }
  Status RenameReplacing(const std::string& from, const std::string& to) override {
    return target_.RenameReplacing(from, to);
  }
  Status RemoveName(const std::string& path) override { return target_.RemoveName(path); }
  Status MakeDirectory(const std::string& path, ModeBits mode) override {
    return target_.MakeDirectory(path, mode);
  }
  Status RemoveDirectory(const std::string& path) override { return target_.RemoveDirectory(path); }
  Status SyncDirectory(const std::string& dir) override { return target_.SyncDirectory(dir); }
  Status LockDirectory(DirectoryLock& lock, const std::string& dir, bool exclusive) override {
    return target_.LockDirectory(lock, dir, exclusive);
  }
  Status CanCreateIn(const std::string& dir) override { return target_.CanCreateIn(dir); }
  Status CanGiveOwner(const std::string& dir, UserId owner, GroupId group) override {
    return target_.CanGiveOwner(dir, owner, group);
  }
  Status CanReplace(const std::string& path) override { return target_.CanReplace(path); }
  Status RoomIn(const std::string& dir, FreeRoom& room) override {
    return target_.RoomIn(dir, room);
  }
  Status HeldByAnotherProgram(const std::string& dir, bool& held) override {
    return target_.HeldByAnotherProgram(dir, held);
  }
  // Returns a bare string with no Status beside it, so the wrapper passes on whatever the target
  // gives without judging it.
  std::string NameInOtherCase(const std::string& dir, const std::string& name) override {
    return target_.NameInOtherCase(dir, name);
  }
  Status ListNames(const std::string& dir, std::vector<std::string>& names) override {
    return target_.ListNames(dir, names);
  }
  std::string CurrentDirectory() override { return target_.CurrentDirectory(); }
  ModeBits DefaultFileMode() override { return target_.DefaultFileMode(); }

 private:
  // A reference cannot be reseated: a wrapper keeps one target for life and has no copy
  // assignment.
  FileSystem& target_;
};

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_FILE_SYSTEM_WRAPPER_H_
