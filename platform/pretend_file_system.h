// A file system that only pretends what it would change, over a real one:
// what a dry run acts on, so that it takes every step a real run takes
// (the lock, completing or undoing a swap cut short, creating and writing
// its staged files, giving them their owners) through the same code, and
// each step meets what the real one would meet, while nothing on the disk
// changes. A file it creates takes no room but counts against the room of
// its disk; a name it renamed or removed is looked up where its file really
// is; every question goes to the real file system. Each change it pretends
// is first asked of the real one (a writable directory, a name that is not
// immutable), so that a step the real run could not take fails here too.
#ifndef QUILLCOUNT_PLATFORM_PRETEND_FILE_SYSTEM_H_
#define QUILLCOUNT_PLATFORM_PRETEND_FILE_SYSTEM_H_

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/file_system_wrapper.h"

namespace qc {

class PretendFileSystem : public FileSystemWrapper {
 public:
  explicit PretendFileSystem(FileSystem& real) : FileSystemWrapper(real) {}
  PretendFileSystem(const PretendFileSystem&) = delete;
  PretendFileSystem& operator=(const PretendFileSystem&) = delete;

  Status OpenInput(const std::string& path, std::unique_ptr<FileHandle>& file,
                   FileStamp& stamp) override;
  // A file that keeps nothing: what is written to it counts against the
  // room of its disk (RoomIn), as does the room reserved for it.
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
  // Held shared, so that dry runs read side by side; but only where the
  // real run could take it exclusive: a holder that is no dry run of this
  // program (flock -s, say) keeps it out as it keeps the real run out.
  Status LockDirectory(DirectoryLock& lock, const std::string& dir, bool exclusive) override;

  // The room pretended files take on the disk of `dir`, `bytes` more:
  // ENOSPC when the disk has not that much free.
  Status Take(const std::string& dir, FileOffset bytes);

 private:
  // The real name of what `path` names now (through the directories above
  // it that were renamed): false when it was removed or renamed away.
  bool RealName(const std::string& path, std::string& real) const;
  // Whether a file could be created in `dir`, which may be a directory
  // only pretended made (then its nearest real one above is asked).
  Status CreatableIn(const std::string& dir);
  // Whether the directory `path` holds any name now.
  bool HoldsAnything(const std::string& path);
  // Whether `path` names anything now (a failed look counts as nothing).
  bool Exists(const std::string& path);
  // Whether the real file system would let the name `path` (now its file's
  // real name) be removed, renamed or replaced in its directory.
  Status CouldChange(const std::string& path);

  // A name renamed or removed, or given a file by a rename: the real name
  // of its file, empty when it names nothing. A directory pretended made
  // has a real name no real file has: kMadeMark and its number.
  std::map<std::string, std::string> names_;
  long made_ = 0;
  // By device: the bytes pretended files take there.
  std::map<DeviceId, FileOffset> taken_;
};

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_PRETEND_FILE_SYSTEM_H_
