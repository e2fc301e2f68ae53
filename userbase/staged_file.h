// A staged output: the new content of a file the run replaces (a .BAK file,
// a bulletin, RATIO.LOG), written under its staged name beside the final
// name, synced, and put in place by a rename only when the run commits.
// Until then the final name, and whatever it is (a file, a link, a FIFO),
// stays as it was. A staged file that is not handed to the commit removes
// itself: a run that stops leaves none behind.
#ifndef QUILLCOUNT_USERBASE_STAGED_FILE_H_
#define QUILLCOUNT_USERBASE_STAGED_FILE_H_

#include <string>
#include <utility>

#include "platform/file.h"
#include "platform/file_system.h"

namespace qc {

// Whether an output's final name can be replaced as a name at the commit:
// EISDIR when it is a directory, EPERM when it or its directory is
// immutable or append-only (FileSystem::CanReplace).
[[nodiscard]] Status CheckReplaceable(FileSystem& fs, const std::string& finalPath);

// The staged file owns its File: it is written through file(). It moves
// (the name goes with it); it is never copied.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { Discard(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  StagedFile(StagedFile&& other) noexcept { *this = std::move(other); }
  StagedFile& operator=(StagedFile&& other) noexcept;

  // Creates the staged file of `finalPath` exclusively (mode 0600, never
  // through an existing name) and opens its file on it, after checking
  // that the final name can be replaced (CheckReplaceable), creating
  // nothing when it cannot; fails with the error of the create otherwise.
  [[nodiscard]] Status Create(FileSystem& fs, const std::string& finalPath, FileMode mode);
  // What is written goes through this file: the one way to the staged name.
  File& file() { return file_; }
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
  // The sum of the bytes the staged file holds, once finished.
  KnownSum contentSum() const { return sum_; }

 private:
  File file_;
  FileSystem* fs_ = nullptr;  // the one it was created on, which outlives it
  std::string finalPath_;     // the name it replaces
  std::string stagedPath_;    // finalPath + ".qc-new" while it is this object's
  KnownSum sum_;
};

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_STAGED_FILE_H_
