// The real run of quillcount over the platform's file system, wrapped so
// that its nth step (each create, rename, link, removal and directory sync)
// is not made: the process is killed there (no handler, no flush, as
// SIGKILL or TerminateProcess), or the step fails with EACCES and the run
// goes on. tools/wine_check.sh runs it for every n under wine and on Linux:
// a failed step must end the same way on both, a killed one must be
// completed by the next plain run.
//
//   quillcount-step-fault kill|fail N WORDS...
//   (killed: status 137; otherwise the run's status)
#include <errno.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/file_system_wrapper.h"
#include "run/run.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_file_system.h"
#include "platform/win32_text.h"
#else
#include <signal.h>
#include <unistd.h>

#include "platform/posix_file_system.h"
#endif

namespace {

void SayAtOnce(const std::string& line) {
#ifdef _WIN32
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
#else
  const ssize_t written = write(2, line.data(), line.size());
  static_cast<void>(written);
#endif
}

[[noreturn]] void KillSelf() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 137);
#else
  raise(SIGKILL);
#endif
  abort();
}

class StepFaultFileSystem : public qc::FileSystemWrapper {
 public:
  StepFaultFileSystem(qc::FileSystem& target, bool kill, long at)
      : qc::FileSystemWrapper(target), kill_(kill), at_(at) {}

  qc::Status CreateExclusive(const std::string& path,
                             std::unique_ptr<qc::FileHandle>& file) override {
    if (Fault("create " + path)) return qc::Status{EACCES};
    return target().CreateExclusive(path, file);
  }
  qc::Status RenameWithNoReplaceFlag(const std::string& from, const std::string& to,
                                     bool& refused) override {
    refused = false;
    if (Fault("rename " + from + " to " + to)) return qc::Status{EACCES};
    return target().RenameWithNoReplaceFlag(from, to, refused);
  }
  qc::Status Link(const std::string& from, const std::string& to) override {
    if (Fault("link " + from + " to " + to)) return qc::Status{EACCES};
    return target().Link(from, to);
  }
  qc::Status RenameReplacing(const std::string& from, const std::string& to) override {
    if (Fault("rename " + from + " over " + to)) return qc::Status{EACCES};
    return target().RenameReplacing(from, to);
  }
  qc::Status RemoveName(const std::string& path) override {
    if (Fault("remove " + path)) return qc::Status{EACCES};
    return target().RemoveName(path);
  }
  qc::Status SyncDirectory(const std::string& dir) override {
    if (Fault("sync the directory " + dir)) return qc::Status{EACCES};
    return target().SyncDirectory(dir);
  }

 private:
  // Whether this step fails; a step to kill at does not return.
  bool Fault(const std::string& what) {
    if (++count_ != at_) return false;
    SayAtOnce(std::string(kill_ ? "killed" : "failed") + " at step " + std::to_string(count_) +
              ": " + what + "\n");
    if (kill_) KillSelf();
    return true;
  }

  bool kill_;
  long at_;
  long count_ = 0;
};

int Run(const std::vector<std::string>& args) {
  if (args.size() < 2 || (args[0] != "kill" && args[0] != "fail")) return 2;
  const long at = strtol(args[1].c_str(), nullptr, 10);
  const std::vector<std::string> words(args.begin() + 2, args.end());
#ifdef _WIN32
  qc::Win32FileSystem system;
#else
  qc::PosixFileSystem system;
#endif
  StepFaultFileSystem fs(system, args[0] == "kill", at);
  return qc::RunQuillcount(words, fs);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(qc::NarrowName(argv[i]));
  return Run(args);
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
