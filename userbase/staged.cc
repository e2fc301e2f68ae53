/*
 * Takes an output from its staged name to its final one: create, finish, then commit, or discard
 * at any point instead. A non-empty stagedPath marks a staged file that still has to be renamed or
 * removed.
 */
#include "userbase/staged.h"

#include <errno.h>

#include "userbase/file_names.h"

namespace qc {

std::string StagedPathOf(const std::string& finalPath) { return finalPath + kStagedSuffix; }

Status CreateStagedOutput(FileSystem& fs, File& file, StagedOutput& output, const std::string& finalPath,
                          FileMode mode) {
  output.finalPath = finalPath;
  output.stagedPath.clear();
  FileStamp existing;
  bool exists = false;
  const Status looked = fs.LookAtName(finalPath, existing, exists);
  if (!looked.ok()) return looked;
  if (exists && IsDirectory(existing)) return Status{EISDIR};
  const std::string staged = StagedPathOf(finalPath);
  const Status created = CreateNewFile(fs, file, staged, mode);
  // Noted only after the create succeeded, so that a discard cannot remove a file that already had
  // this name.
  if (created.ok()) output.stagedPath = staged;
  return created;
}

Status FinishStagedOutput(File& file) { return CloseFile(file); }

Status CommitStagedOutput(FileSystem& fs, StagedOutput& output) {
  if (output.stagedPath.empty()) return Status{ENOENT};
  const Status renamed = fs.RenameReplacing(output.stagedPath, output.finalPath);
  // After a failed rename the path stays, and a discard can still remove the file.
  if (renamed.ok()) output.stagedPath.clear();
  return renamed;
}

void DiscardStagedOutput(FileSystem& fs, File& file, StagedOutput& output) {
  AbandonFile(file);
  if (!output.stagedPath.empty()) static_cast<void>(fs.RemoveName(output.stagedPath));
  output.stagedPath.clear();
}

}  // namespace qc
