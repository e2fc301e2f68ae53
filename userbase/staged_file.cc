#include "userbase/staged_file.h"

#include <errno.h>

#include "userbase/pairs.h"

namespace qc {

Status CheckReplaceable(FileSystem& fs, const std::string& finalPath) {
  FileStamp existing;
  bool exists = false;
  const Status looked = fs.LookAtName(finalPath, existing, exists);
  if (!looked.ok()) return looked;
  return exists && IsDirectory(existing) ? Status{EISDIR} : Status();
}

Status StagedFile::Create(FileSystem& fs, File& file, const std::string& finalPath,
                          FileMode mode) {
  Discard();
  fs_ = &fs;
  file_ = &file;
  finalPath_ = finalPath;
  sum_ = KnownSum();
  const Status replaceable = CheckReplaceable(fs, finalPath);
  if (!replaceable.ok()) return replaceable;
  const std::string staged = StagedNameOf(finalPath);
  const Status created = CreateNewFile(fs, file, staged, mode);
  if (created.ok()) stagedPath_ = staged;
  return created;
}

Status StagedFile::Finish() {
  if (!file_) return Status();
  const Status closed = CloseFile(*file_);
  if (closed.ok()) sum_ = {true, file_->sum.Value()};
  return closed;
}

std::string StagedFile::HandOver() {
  std::string staged;
  staged.swap(stagedPath_);
  return staged;
}

void StagedFile::Discard() {
  if (file_) AbandonFile(*file_);
  if (!stagedPath_.empty() && fs_) static_cast<void>(fs_->RemoveName(stagedPath_));
  stagedPath_.clear();
}

}  // namespace qc
