// Guards for the process-wide test seams: whatever way a test leaves its
// scope (an ASSERT included), the screen is released and the working
// directory restored, so that nothing leaks into the next test of the same
// process.
#ifndef QUILLCOUNT_TESTS_SUPPORT_GUARDS_H_
#define QUILLCOUNT_TESTS_SUPPORT_GUARDS_H_

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/screen.h"

namespace qc {
namespace test {

// Both screen channels captured into `out` and `console` while it lives.
class ScreenCapture {
 public:
  explicit ScreenCapture(bool consoleIsTerminal) {
    CaptureScreen(&out, &console, consoleIsTerminal);
  }
  ~ScreenCapture() { ReleaseScreen(); }
  ScreenCapture(const ScreenCapture&) = delete;
  ScreenCapture& operator=(const ScreenCapture&) = delete;

  std::string out;      // standard output, CR LF as written
  std::string console;  // the console channel's bytes
};

// `dir` as the working directory while it lives, as the tool runs in the
// BBS's home directory; then the one before it again.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& dir) {
    if (getcwd(saved_, sizeof saved_) == nullptr) ADD_FAILURE() << "getcwd: " << strerror(errno);
    if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir << ": " << strerror(errno);
  }
  ~ScopedWorkingDirectory() {
    if (chdir(saved_) != 0) ADD_FAILURE() << "chdir " << saved_ << ": " << strerror(errno);
  }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  char saved_[PATH_MAX] = {};
};

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_GUARDS_H_
