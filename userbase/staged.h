// A staged output: the new content of a file the run replaces (a .BAK file,
// a bulletin, RATIO.LOG), written under its staged name beside the final
// name, synced, and put in place by a rename only when the run commits.
// Until then the final name, and whatever it is (a file, a link, a FIFO),
// stays as it was; a run that stops discards the staged file.
#ifndef QUILLCOUNT_USERBASE_STAGED_H_
#define QUILLCOUNT_USERBASE_STAGED_H_

#include <string>

#include "platform/file.h"

namespace qc {

struct StagedOutput {
  std::string finalPath;   // the name it replaces
  std::string stagedPath;  // finalPath + ".qc-new" while the staged file exists
};

std::string StagedPathOf(const std::string& finalPath);

// The open of an output: creates its staged file exclusively (mode 0600,
// never through an existing name) and opens `file` on it, and checks that
// the final name can be replaced. Fails with EISDIR, creating nothing, when
// the final name is a directory; with the error of the create otherwise.
[[nodiscard]] Status CreateStagedOutput(FileSystem& fs, File& file, StagedOutput& output,
                                        const std::string& finalPath, FileMode mode);
// Flushes, syncs and closes the staged file; fails with the first failure
// of anything written to it.
[[nodiscard]] Status FinishStagedOutput(File& file);
// Renames the staged file over the final name (replacing it as a name).
[[nodiscard]] Status CommitStagedOutput(FileSystem& fs, StagedOutput& output);
// Closes the staged file unwritten and removes it. Nothing else is touched.
void DiscardStagedOutput(FileSystem& fs, File& file, StagedOutput& output);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_STAGED_H_
