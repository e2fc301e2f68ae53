#include "run/dry_checks.h"

#include <errno.h>

#include "userbase/pairs.h"
#include "userbase/staged_file.h"

namespace qc {

Status ProbeStagedOutput(FileSystem& fs, const std::string& finalPath) {
  const Status replaceable = CheckReplaceable(fs, finalPath);
  if (!replaceable.ok()) return replaceable;
  // A leftover staged file is removed by the real run first; a directory
  // under that name cannot be, and the create meets it.
  FileStamp staged;
  bool stagedExists = false;
  const Status lookedStaged = fs.LookAtName(StagedNameOf(finalPath), staged, stagedExists);
  if (!lookedStaged.ok()) return lookedStaged;
  if (stagedExists && IsDirectory(staged)) return Status{EEXIST};
  return fs.CanCreateIn(DirectoryPartOf(finalPath));
}

}  // namespace qc
