/*
 * Runs work in a forked child and collects how it ended and what it wrote. Output goes to
 * temporary files rather than pipes, so a child that writes a lot cannot block while the parent
 * waits. The parent creates the files, forks, waits, then reads and removes them; Exec turns the
 * child into another program when the work calls for it.
 */
#include "support/child.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace qc {
namespace test {
std::string TempRoot() {
  const char* tmp = getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

namespace {

// A fresh temporary file; gives its descriptor (or -1, failing the test).
int MakeTemp(std::string& path) {
  std::string pattern = TempRoot() + "/qc-out-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    ADD_FAILURE() << "mkstemp " << pattern << ": " << strerror(errno);
    return -1;
  }
  path = name.data();
  return fd;
}

std::string TakeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  unlink(path.c_str());
  return bytes.str();
}

}  // namespace

RunResult RunChild(const std::string& dir, const std::function<void()>& setup,
                   const std::function<int()>& work) {
  RunResult result;
  std::string outPath, errPath;
  const int outFd = MakeTemp(outPath);
  const int errFd = MakeTemp(errPath);
  if (outFd < 0 || errFd < 0) {
    for (int fd : {outFd, errFd}) {
      if (fd >= 0) close(fd);
    }
    if (outFd >= 0) unlink(outPath.c_str());
    if (errFd >= 0) unlink(errPath.c_str());
    return result;
  }
  // Buffered output would otherwise be copied into the child and could be written twice.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    for (int fd : {nullFd, outFd, errFd}) {
      // A descriptor that already is 0, 1 or 2 now serves as a standard stream and must stay open.
      if (fd > 2) close(fd);
    }
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(120);
    if (setup) setup();
    // _exit skips the exit handlers and static destructors inherited from the test process.
    _exit(work());
  }
  close(outFd);
  close(errFd);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
  } else {
    WaitForChild(pid, result);
  }
  result.out = TakeFile(outPath);
  result.err = TakeFile(errPath);
  return result;
}

void WaitForChild(pid_t pid, RunResult& result) {
  int status = 0;
  pid_t waited;
  do {
    // A signal that interrupts the wait is no failure; the child is still there to be waited for.
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != pid) {
    ADD_FAILURE() << "waitpid: " << strerror(errno);
  } else if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.killed = true;
    // The shell's convention: a child killed by SIGKILL, signal 9, gives 137.
    result.status = 128 + WTERMSIG(status);
  }
}

int Exec(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached when execvp fails, since on success it does not return.
  return 127;
}

RunResult RunProgram(const std::vector<std::string>& argv) {
  return RunChild(std::string(), nullptr, [&argv] { return Exec(argv); });
}

bool HaveProgram(const std::string& name) {
  // The name is pasted into a shell command, so it must be a plain program name.
  return RunProgram({"sh", "-c", "command -v " + name}).status == 0;
}

}  // namespace test
}  // namespace qc
