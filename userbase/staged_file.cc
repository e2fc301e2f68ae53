/*
 * Carries a file's new content from an exclusive create to a name the commit can rename. A
 * non-empty stagedPath_ marks ownership: Create sets it, HandOver and a move empty it, and Discard
 * removes the name only while it is set. Finish, called between writing and HandOver, fills in the
 * sum.
 */
#include "userbase/staged_file.h"

#include <errno.h>

#include <utility>

#include "userbase/pairs.h"

namespace qc {

Status CheckReplaceable(FileSystem& fs, const std::string& finalPath) {
  FileStamp existing;
  bool exists = false;
  const Status looked = fs.LookAtName(finalPath, existing, exists);
  if (!looked.ok()) return looked;
  if (exists && IsDirectory(existing)) return Status{EISDIR};
  return fs.CanReplace(finalPath);
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this == &other) return *this;
  // Must come before stagedPath_ is overwritten, or the file held until now would stay on disk.
  Discard();
  file_ = std::move(other.file_);
  fs_ = other.fs_;
  finalPath_ = std::move(other.finalPath_);
  stagedPath_ = std::move(other.stagedPath_);
  sum_ = other.sum_;
  other.stagedPath_.clear();  // the name is this one's now
  return *this;
}

Status StagedFile::Create(FileSystem& fs, const std::string& finalPath, FileMode mode) {
  Discard();
  fs_ = &fs;
  finalPath_ = finalPath;
  sum_ = KnownSum();
  const Status replaceable = CheckReplaceable(fs, finalPath);
  if (!replaceable.ok()) return replaceable;
  const std::string staged = StagedNameOf(finalPath);
  const Status created = CreateNewFile(fs, file_, staged, mode);
  // Set only on success: after a failed create the name may be another's file, which Discard must
  // not remove.
  if (created.ok()) stagedPath_ = staged;
  return created;
}

Status StagedFile::Finish() {
  const Status closed = CloseFile(file_);
  if (closed.ok()) sum_ = {true, file_.sum().Value()};
  return closed;
}

std::string StagedFile::HandOver() {
  std::string staged;
  staged.swap(stagedPath_);
  return staged;
}

void StagedFile::Discard() {
  AbandonFile(file_);
  if (!stagedPath_.empty() && fs_) static_cast<void>(fs_->RemoveName(stagedPath_));
  stagedPath_.clear();
}

}  // namespace qc
