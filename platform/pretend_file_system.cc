/*
 * Sends each lookup through one map from pretended names to real ones before asking the wrapped
 * file system. Renames, links and removals change just that map, so later calls see their combined
 * effect. After A is renamed to B and B to C, C leads to A's file while A and B name nothing.
 */
#include "platform/pretend_file_system.h"

#include <errno.h>

namespace qc {

bool PretendFileSystem::RealName(const std::string& path, std::string& real) const {
  const auto it = names_.find(path);
  // A name without an entry stands for itself; an empty entry marks one that is gone.
  real = it == names_.end() ? path : it->second;
  return !real.empty();
}

bool PretendFileSystem::Exists(const std::string& path) {
  std::string real;
  if (!RealName(path, real)) return false;
  FileStamp stamp;
  bool exists = false;
  return target().LookAtName(real, stamp, exists).ok() && exists;
}

Status PretendFileSystem::OpenInput(const std::string& path, std::unique_ptr<FileHandle>& file,
                                    FileStamp& stamp) {
  std::string real;
  if (!RealName(path, real)) return Status{ENOENT};
  return target().OpenInput(real, file, stamp);
}

// Fails as on a read-only disk, so no caller gets a handle it could write through.
Status PretendFileSystem::CreateExclusive(const std::string&, std::unique_ptr<FileHandle>&) {
  return Status{EROFS};
}

Status PretendFileSystem::ReadSmallFile(const std::string& path, size_t maxBytes,
                                        std::string& bytes) {
  std::string real;
  if (!RealName(path, real)) return Status{ENOENT};
  return target().ReadSmallFile(real, maxBytes, bytes);
}

Status PretendFileSystem::LookAtName(const std::string& path, FileStamp& stamp, bool& exists) {
  std::string real;
  if (!RealName(path, real)) {
    exists = false;
    return Status();
  }
  return target().LookAtName(real, stamp, exists);
}

Status PretendFileSystem::Lstat(const std::string& path, FileStamp& stamp) {
  std::string real;
  if (!RealName(path, real)) return Status{ENOENT};
  return target().Lstat(real, stamp);
}

Status PretendFileSystem::StampOfPath(const std::string& path, FileStamp& stamp) {
  std::string real;
  if (!RealName(path, real)) return Status{ENOENT};
  return target().StampOfPath(real, stamp);
}

Status PretendFileSystem::RenameWithNoReplaceFlag(const std::string& from, const std::string& to,
                                                  bool& refused) {
  // The flag is never refused here, so a caller has no reason to try another way.
  refused = false;
  if (!Exists(from)) return Status{ENOENT};
  if (Exists(to)) return Status{EEXIST};
  return RenameReplacing(from, to);
}

Status PretendFileSystem::Link(const std::string& from, const std::string& to) {
  if (!Exists(from)) return Status{ENOENT};
  if (Exists(to)) return Status{EEXIST};
  std::string real;
  RealName(from, real);
  // Both names now lead to one real file; removing either leaves the other's entry alone.
  names_[to] = real;
  return Status();
}

Status PretendFileSystem::RenameReplacing(const std::string& from, const std::string& to) {
  if (!Exists(from)) return Status{ENOENT};
  // Without this return the name would be set and then cleared below, losing the file.
  if (from == to) return Status();
  // rename(2) replaces no directory with a file.
  FileStamp there;
  bool exists = false;
  if (LookAtName(to, there, exists).ok() && exists && IsDirectory(there)) return Status{EISDIR};
  std::string real;
  RealName(from, real);
  names_[to] = real;
  // Emptied, not erased: without an entry the name would show the file still on the disk.
  names_[from].clear();
  return Status();
}

Status PretendFileSystem::RemoveName(const std::string& path) {
  if (!Exists(path)) return Status{ENOENT};
  // Creates an empty entry if there was none, which hides the real file from later lookups.
  names_[path].clear();
  return Status();
}

Status PretendFileSystem::SyncDirectory(const std::string&) { return Status(); }

}  // namespace qc
