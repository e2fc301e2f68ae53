#include "platform/file_system.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qc {

Status FileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  bool refused = false;
  const Status renamed = RenameWithNoReplaceFlag(from, to, refused);
  if (!refused) return renamed;
  // A directory has no second name: rename(2) then, once nothing is called
  // `to` (and it replaces no file, nor a directory holding any name).
  FileStamp stamp;
  if (Lstat(from, stamp).ok() && IsDirectory(stamp)) {
    const Status there = Lstat(to, stamp);
    if (there.ok()) return Status{EEXIST};
    return there.error == ENOENT ? RenameReplacing(from, to) : there;
  }
  // The file system refuses the flag: a hard link never replaces either.
  // Between the two calls both names are the file; the swap journal knows
  // that state and completes it.
  const Status linked = Link(from, to);
  if (!linked.ok()) return linked;
  // Between two directories the new name is on the disk before the old one
  // goes, in both of them: a power cut then leaves the file under one name
  // or both, never under none.
  const std::string fromDir = DirectoryPartOf(from), toDir = DirectoryPartOf(to);
  if (fromDir != toDir) {
    Status synced = SyncDirectory(toDir.empty() ? "." : toDir);
    if (synced.ok()) synced = SyncDirectory(fromDir.empty() ? "." : fromDir);
    if (!synced.ok()) {
      static_cast<void>(RemoveName(to));
      return synced;
    }
  }
  const Status unlinked = RemoveName(from);
  if (!unlinked.ok()) {
    // Back to the one name; should that fail too, both names stay on the
    // file, which loses nothing.
    static_cast<void>(RemoveName(to));
    return unlinked;
  }
  return Status{};
}

Status FileSystem::WriteNewFileSynced(const std::string& path, const std::string& bytes) {
  std::unique_ptr<FileHandle> file;
  const Status created = CreateExclusive(path, file);
  if (!created.ok()) return created;
  Status status = file->Write(bytes.data(), bytes.size());
  if (status.ok()) status = file->Sync();
  if (status.ok()) status = file->Close();
  return status;  // on a failure the handle's end closes the file
}

bool FileSystem::PathExists(const std::string& path) {
  FileStamp stamp;
  return Lstat(path, stamp).ok();
}

std::string DirectoryPartOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileSystem::KindOfName(const std::string& path) {
  FileStamp stamp;
  if (!Lstat(path, stamp).ok() || S_ISREG(stamp.mode)) return std::string();
  if (S_ISDIR(stamp.mode)) return "a directory";
  if (S_ISLNK(stamp.mode)) return "a symbolic link";
  if (S_ISFIFO(stamp.mode)) return "a FIFO";
  if (S_ISSOCK(stamp.mode)) return "a socket";
  return "a device";
}

}  // namespace qc
