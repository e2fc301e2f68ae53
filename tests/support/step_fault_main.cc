// The real run of quillcount over the platform's file system, wrapped so
// that at its nth step (each create, rename, link, removal and directory
// sync) the process is killed (no handler, no flush, as SIGKILL or
// TerminateProcess: the step is not made), or the step fails with EACCES
// and the run goes on, or the run is sent its interrupt (SIGINT; on Windows
// Ctrl+C at its console, which it must have) and the step is made.
// tools/wine_check.sh runs it for every n under wine and on Linux: a failed
// or interrupted step must end the same way on both, a killed one must be
// completed by the next plain run.
//
//   quillcount-step-fault kill|fail|interrupt N WORDS...
//   (killed: status 137; otherwise the run's status)
#include <errno.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/file_system_wrapper.h"
#include "platform/process.h"
#include "run/run.h"

#ifdef _WIN32
#include <windows.h>
// A macro of <windows.h>; the file system's call of that name is its own.
#undef RemoveDirectory

#include "platform/win32_console.h"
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

// SIGINT raised is noted at once, or waits while the signals are held.
// Windows runs its console handler on a thread of its own: the step goes
// on once the handler has noted the event, or, while the swap holds it
// back, once the handler waits for the swap (as the held signal does), so
// that the release of the hold lets it be noted. The bound is for an event
// that never comes; the run's ending then shows it.
void InterruptSelf() {
#ifdef _WIN32
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    SayAtOnce("no console to send Ctrl+C to\n");
    abort();
  }
  for (int ms = 0; ms < 20000 && !qc::ConsoleEventNotedOrWaiting(); ++ms) Sleep(1);
#else
  raise(SIGINT);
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
  enum class Kind { kKill, kFail, kInterrupt };
  StepFaultFileSystem(qc::FileSystem& target, Kind kind, long at)
      : qc::FileSystemWrapper(target), kind_(kind), at_(at) {}

  qc::Status CreateExclusive(const std::string& path,
                             std::unique_ptr<qc::FileHandle>& file) override {
    if (AtStep("create " + path)) return qc::Status{EACCES};
    return target().CreateExclusive(path, file);
  }
  qc::Status RenameWithNoReplaceFlag(const std::string& from, const std::string& to,
                                     bool& refused) override {
    refused = false;
    if (AtStep("rename " + from + " to " + to)) return qc::Status{EACCES};
    return target().RenameWithNoReplaceFlag(from, to, refused);
  }
  qc::Status Link(const std::string& from, const std::string& to) override {
    if (AtStep("link " + from + " to " + to)) return qc::Status{EACCES};
    return target().Link(from, to);
  }
  qc::Status RenameReplacing(const std::string& from, const std::string& to) override {
    if (AtStep("rename " + from + " over " + to)) return qc::Status{EACCES};
    return target().RenameReplacing(from, to);
  }
  qc::Status RemoveName(const std::string& path) override {
    if (AtStep("remove " + path)) return qc::Status{EACCES};
    return target().RemoveName(path);
  }
  qc::Status SyncDirectory(const std::string& dir) override {
    if (AtStep("sync the directory " + dir)) return qc::Status{EACCES};
    return target().SyncDirectory(dir);
  }

 private:
  // Whether this step fails; a step to kill at does not return.
  bool AtStep(const std::string& what) {
    if (++count_ != at_) return false;
    static const char* const kDone[] = {"killed", "failed", "interrupted"};
    SayAtOnce(std::string(kDone[static_cast<int>(kind_)]) + " at step " +
              std::to_string(count_) + ": " + what + "\n");
    if (kind_ == Kind::kKill) KillSelf();
    if (kind_ == Kind::kInterrupt) InterruptSelf();
    return kind_ == Kind::kFail;
  }

  Kind kind_;
  long at_;
  long count_ = 0;
};

int Run(const std::vector<std::string>& args) {
  using Kind = StepFaultFileSystem::Kind;
  if (args.size() < 2) return 2;
  Kind kind;
  if (args[0] == "kill") {
    kind = Kind::kKill;
  } else if (args[0] == "fail") {
    kind = Kind::kFail;
  } else if (args[0] == "interrupt") {
    kind = Kind::kInterrupt;
  } else {
    return 2;
  }
  const long at = strtol(args[1].c_str(), nullptr, 10);
  const std::vector<std::string> words(args.begin() + 2, args.end());
#ifdef _WIN32
  qc::Win32FileSystem system;
#else
  qc::PosixFileSystem system;
#endif
  StepFaultFileSystem fs(system, kind, at);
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
