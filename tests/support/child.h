// Forked children for the tests: one runner that sets up a child's
// directory and standard descriptors, lets the test change them, runs the
// child's work and collects its status and both output streams.
#ifndef QUILLCOUNT_TESTS_SUPPORT_CHILD_H_
#define QUILLCOUNT_TESTS_SUPPORT_CHILD_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qc {
namespace test {

// $TMPDIR, or /tmp.
std::string TempRoot();

struct RunResult {
  int status = -1;     // exit status, or 128 + signal; -1 when the child could not be run
  bool killed = false; // ended by a signal
  std::string out;     // standard output bytes
  std::string err;     // standard error bytes
};

// Forks a child whose standard input is /dev/null and whose standard output
// and error go to files collected into the result; it works in `dir` (unless
// empty). In the child `setup` (when given) runs first, to change its
// descriptors, then `work`, whose value is the child's exit status. Waits
// for the child. A failure to make the files, fork or wait fails the test.
RunResult RunChild(const std::string& dir, const std::function<void()>& setup,
                   const std::function<int()>& work);

// Waits for the child `pid` and puts how it ended into `result`; a failure
// to wait fails the test.
void WaitForChild(pid_t pid, RunResult& result);

// In a child: replaces it with `argv` (looked up in PATH when it has no
// slash); gives 127 when that fails.
int Exec(const std::vector<std::string>& argv);

// Runs a program with standard input from /dev/null.
RunResult RunProgram(const std::vector<std::string>& argv);
// Whether a program is on PATH.
bool HaveProgram(const std::string& name);

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_CHILD_H_
