// The file system of a Windows machine, through the Win32 API: the same
// promises as the POSIX one (platform/file_system.h), kept with the calls
// Windows has for them. Where a POSIX notion has no Windows counterpart
// (owners and groups, permission bits, a lock inherited from flock(1)), the
// comment of the operation says what is done instead.
#ifndef QUILLCOUNT_PLATFORM_WIN32_FILE_SYSTEM_H_
#define QUILLCOUNT_PLATFORM_WIN32_FILE_SYSTEM_H_

#include "platform/file_system.h"

namespace qc {

// The name of the lock file LockDirectory holds in a directory.
extern const char kWin32LockFileName[];

class Win32FileSystem : public FileSystem {
 public:
  Status OpenInput(const std::string& path, std::unique_ptr<FileHandle>& file,
                   FileStamp& stamp) override;
  Status CreateExclusive(const std::string& path, std::unique_ptr<FileHandle>& file) override;
  Status ReadSmallFile(const std::string& path, size_t maxBytes, std::string& bytes) override;
  Status LookAtName(const std::string& path, FileStamp& stamp, bool& exists) override;
  Status Lstat(const std::string& path, FileStamp& stamp) override;
  Status StampOfPath(const std::string& path, FileStamp& stamp) override;
  Status RenameWithNoReplaceFlag(const std::string& from, const std::string& to,
                                 bool& refused) override;
  Status Link(const std::string& from, const std::string& to) override;
  Status RenameReplacing(const std::string& from, const std::string& to) override;
  Status RemoveName(const std::string& path) override;
  Status MakeDirectory(const std::string& path, ModeBits mode) override;
  Status RemoveDirectory(const std::string& path) override;
  Status SyncDirectory(const std::string& dir) override;
  Status LockDirectory(DirectoryLock& lock, const std::string& dir, bool exclusive) override;
  Status CanCreateIn(const std::string& dir) override;
  Status CanGiveOwner(const std::string& dir, UserId owner, GroupId group) override;
  Status CanReplace(const std::string& path) override;
  Status RoomIn(const std::string& dir, FreeRoom& room) override;
  Status HeldByAnotherProgram(const std::string& dir, bool& held) override;
  Status ListNames(const std::string& dir, std::vector<std::string>& names) override;
  std::string NameInOtherCase(const std::string& dir, const std::string& name) override;
  std::string CurrentDirectory() override;
  ModeBits DefaultFileMode() override;
};

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_WIN32_FILE_SYSTEM_H_
