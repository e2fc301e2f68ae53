// A staged output: the new content of a file the run replaces (a .BAK file,
// a bulletin, RATIO.LOG), written under its staged name beside the final
// name, synced, and put in place by a rename only when the run commits.
// Until then the final name, and whatever it is (a file, a link, a FIFO),
// stays as it was. A staged file that is not handed to the commit removes
// itself: a run that stops leaves none behind.
#ifndef QUILLCOUNT_USERBASE_STAGED_FILE_H_
#define QUILLCOUNT_USERBASE_STAGED_FILE_H_

#include <string>

#include "platform/file.h"
#include "platform/file_system.h"

namespace qc {

// Whether an output's final name can be replaced as a name at the commit:
// EISDIR when it is a directory (nothing else is in the way of a rename).
[[nodiscard]] Status CheckReplaceable(FileSystem& fs, const std::string& finalPath);

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { Discard(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the staged file of `finalPath` exclusively (mode 0600, never
  // through an existing name) and opens `file` on it, after checking that
  // the final name can be replaced. The file stays where its writer keeps
  // it (and must outlive this object); this object answers for the name. Fails with EISDIR, creating
  // nothing, when the final name is a directory; with the error of the
  // create otherwise.
  [[nodiscard]] Status Create(FileSystem& fs, File& file, const std::string& finalPath,
                              FileMode mode);
  // Flushes, syncs and closes the staged file; fails with the first failure
  // of anything written to it. Notes the sum of what was written.
  [[nodiscard]] Status Finish();
  // The staged file is the commit's from now on: it is no longer removed
  // here. Gives its name (empty when none was created).
  std::string HandOver();
  // Closes the staged file unwritten and removes it, unless it was handed
  // over. Nothing else is touched.
  void Discard();

  const std::string& finalPath() const { return finalPath_; }
  bool created() const { return !stagedPath_.empty(); }
  // The sum of the bytes the staged file holds, once finished.
  KnownSum contentSum() const { return sum_; }

 private:
  FileSystem* fs_ = nullptr;
  File* file_ = nullptr;
  std::string finalPath_;   // the name it replaces
  std::string stagedPath_;  // finalPath + ".qc-new" while it is this object's
  KnownSum sum_;
};

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_STAGED_FILE_H_
