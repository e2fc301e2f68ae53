// A run of quillcount on Windows that is killed at one step: the real run,
// over the Win32 file system wrapped so that the nth operation that makes,
// renames, links, removes or syncs a name ends the process as a kill does
// (TerminateProcess: no handler, no flush; Windows closes the handles),
// before the operation is made. tools/wine_check.sh runs it for every n
// and then a plain run, whose files must be those of one whole night.
//
//   quillcount-kill-at N WORDS...    (status 137 when killed, else the run's)
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_system_wrapper.h"
#include "platform/win32_file_system.h"
#include "platform/win32_text.h"
#include "run/run.h"

namespace {

class KillingFileSystem : public qc::FileSystemWrapper {
 public:
  KillingFileSystem(qc::FileSystem& target, long killAt)
      : qc::FileSystemWrapper(target), killAt_(killAt) {}

  qc::Status CreateExclusive(const std::string& path,
                             std::unique_ptr<qc::FileHandle>& file) override {
    Step("create " + path);
    return target().CreateExclusive(path, file);
  }
  qc::Status RenameWithNoReplaceFlag(const std::string& from, const std::string& to,
                                     bool& refused) override {
    Step("rename " + from + " to " + to);
    return target().RenameWithNoReplaceFlag(from, to, refused);
  }
  qc::Status Link(const std::string& from, const std::string& to) override {
    Step("link " + from + " to " + to);
    return target().Link(from, to);
  }
  qc::Status RenameReplacing(const std::string& from, const std::string& to) override {
    Step("rename " + from + " over " + to);
    return target().RenameReplacing(from, to);
  }
  qc::Status RemoveName(const std::string& path) override {
    Step("remove " + path);
    return target().RemoveName(path);
  }
  qc::Status SyncDirectory(const std::string& dir) override {
    Step("sync the directory " + dir);
    return target().SyncDirectory(dir);
  }

 private:
  void Step(const std::string& what) {
    if (++count_ != killAt_) return;
    const std::string line = "killed before step " + std::to_string(count_) + ": " + what + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
    TerminateProcess(GetCurrentProcess(), 137);
  }

  long killAt_;
  long count_ = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const long killAt = std::wcstol(argv[1], nullptr, 10);
  std::vector<std::string> words;
  for (int i = 2; i < argc; ++i) words.push_back(qc::NarrowName(argv[i]));
  qc::Win32FileSystem windows;
  KillingFileSystem fs(windows, killAt);
  return qc::RunQuillcount(words, fs);
}
