// A file system that only pretends its renames and removals, over a real
// one: what a dry run acts on, so that it can take every step a real run
// would take (completing or undoing a swap cut short, say) and see what
// the names would then hold, while nothing on the disk changes. Every name
// it renamed or removed is looked up where its file really is; every other
// question goes to the real file system. It creates nothing and syncs
// nothing.
#ifndef QUILLCOUNT_PLATFORM_PRETEND_FILE_SYSTEM_H_
#define QUILLCOUNT_PLATFORM_PRETEND_FILE_SYSTEM_H_

#include <map>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/file_system_wrapper.h"

namespace qc {

class PretendFileSystem : public FileSystemWrapper {
 public:
  explicit PretendFileSystem(FileSystem& real) : FileSystemWrapper(real) {}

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
  Status SyncDirectory(const std::string& dir) override;

 private:
  // The real name of what `path` names now: false when it was removed or
  // renamed away.
  bool RealName(const std::string& path, std::string& real) const;
  // Whether `path` names anything now (a failed look counts as nothing).
  bool Exists(const std::string& path);

  // A name renamed or removed, or given a file by a rename: the real name
  // of its file, empty when it names nothing.
  std::map<std::string, std::string> names_;
};

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_PRETEND_FILE_SYSTEM_H_
