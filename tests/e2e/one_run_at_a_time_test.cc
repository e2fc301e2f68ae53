// One run at a time in a BBS directory, on a large user base with the built
// binary: two runs started together, one runs and the other is refused at
// once; a dry run is refused while a real run holds the directory; dry runs
// read side by side.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"

namespace qc {
namespace test {
namespace {

const std::vector<std::string> kWords = {"Ram3", "Llow10", "Lnor20", "FnorD4", "Del30",
                                         "Kil5", "Log"};
constexpr long kUsers = 200000;

void MakeLargeBase(const BbsDir& dir) {
  RunResult made = RunProgram({BENCH_GENERATOR, dir.path(), std::to_string(kUsers)});
  ASSERT_EQ(made.status, 0) << made.err;
}

std::string LockHeldMessage(const BbsDir& dir) {
  return "\r\nThe BBS directory " + dir.path() +
         " is locked by another process: a run of\r\nquillcount, or another job holding it with "
         "flock(1). Nothing was opened or changed.\r\nRun again when it has ended, or give --wait "
         "to wait for it.\r\n";
}

// The binary started in `dir` without waiting for it. Its standard error is
// a pipe the test reads only in Finish: once the pipe is full, the run stops
// in its loop over the users (it shows a line for each), holding the lock,
// until the test drains it. With `gate`, the child waits until the gate's
// write end is closed (by the test; each child closes its own copy), so that
// two children start together.
struct Started {
  pid_t pid = -1;
  int err = -1;
  std::string outPath;
};

Started Start(const BbsDir& dir, const std::vector<std::string>& words, const std::string& outName,
              const int* gate = nullptr) {
  Started run;
  run.outPath = TempRoot() + "/" + outName + "-" + std::to_string(getpid());
  int errPipe[2];
  if (pipe(errPipe) != 0) return run;
  run.pid = fork();
  if (run.pid == 0) {
    if (gate) {
      close(gate[1]);
      char byte;
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      close(gate[0]);
    }
    const int out = open(run.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_RDONLY);
    if (out < 0 || null < 0 || chdir(dir.path().c_str()) != 0) _exit(120);
    dup2(null, 0);
    dup2(out, 1);
    dup2(errPipe[1], 2);
    close(errPipe[0]);
    std::vector<std::string> argv = {QUILLCOUNT_BINARY};
    argv.insert(argv.end(), words.begin(), words.end());
    _exit(Exec(argv));
  }
  close(errPipe[1]);
  run.err = errPipe[0];
  return run;
}

// Waits until the run has shown something on its console: it holds the
// directory by then.
bool Showing(const Started& run) {
  struct pollfd fd = {run.err, POLLIN, 0};
  return poll(&fd, 1, 20000) == 1;
}

// Drains the run's console, waits for it; its status and standard output.
RunResult Finish(Started& run) {
  RunResult result;
  char buffer[1 << 16];
  ssize_t n;
  while ((n = read(run.err, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno != EINTR) break;
  }
  close(run.err);
  int status = 0;
  if (waitpid(run.pid, &status, 0) == run.pid) {
    result.killed = WIFSIGNALED(status);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.out = ReadFileBytes(run.outPath);
  unlink(run.outPath.c_str());
  return result;
}

TEST(OneRunAtATime, TwoRunsStartedTogetherOneRunsTheOtherIsRefused) {
  BbsDir dir, clean;
  ASSERT_NO_FATAL_FAILURE(MakeLargeBase(dir));
  ASSERT_NO_FATAL_FAILURE(MakeLargeBase(clean));
  ASSERT_EQ(RunBinary(clean, kWords).status, 0);

  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  Started first = Start(dir, kWords, "first", gate);
  Started second = Start(dir, kWords, "second", gate);
  ASSERT_GT(first.pid, 0);
  ASSERT_GT(second.pid, 0);
  close(gate[0]);
  close(gate[1]);  // both go
  RunResult a = Finish(first);
  RunResult b = Finish(second);

  ASSERT_FALSE(a.killed);
  ASSERT_FALSE(b.killed);
  EXPECT_EQ(a.status + b.status, 1) << "exactly one runs: " << a.status << " and " << b.status;
  const RunResult& refused = a.status == 1 ? a : b;
  EXPECT_EQ(refused.out, kBanner + LockHeldMessage(dir));
  for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "USERSXI.BBS", "USERS.BAK", "LASTREAD.BAK",
                           "USERSXI.BAK", "RATIO.LOG", "quills.asc"}) {
    EXPECT_TRUE(dir.Read(name) == clean.Read(name)) << name << " differs from one clean run's";
  }
  EXPECT_EQ(dir.List(), clean.List());
}

TEST(OneRunAtATime, DryRunIsRefusedAtOnceWhileARealRunHoldsTheDirectory) {
  BbsDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeLargeBase(dir));
  Started real = Start(dir, kWords, "real");
  ASSERT_GT(real.pid, 0);
  ASSERT_TRUE(Showing(real));

  const auto started = std::chrono::steady_clock::now();
  RunResult dry = RunBinary(dir, {"Ram3", "--dry-run"});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  RunResult other = RunBinary(dir, kWords);
  RunResult done = Finish(real);

  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(dry.out, kBanner + LockHeldMessage(dir));
  EXPECT_EQ(dry.err.find("Dry run:"), std::string::npos) << "refused before reading";
  EXPECT_LT(seconds, 5.0) << "the lock is not waited for";
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.out, kBanner + LockHeldMessage(dir));
  EXPECT_EQ(done.status, 0) << done.out;
}

TEST(OneRunAtATime, TwoDryRunsReadSideBySideAndKeepARealRunOut) {
  BbsDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeLargeBase(dir));
  const std::vector<std::string> dryWords = {"Ram3", "Kil5", "--dry-run"};
  Started first = Start(dir, dryWords, "dry");
  ASSERT_GT(first.pid, 0);
  ASSERT_TRUE(Showing(first));

  RunResult second = RunBinary(dir, dryWords);
  RunResult real = RunBinary(dir, kWords);
  RunResult done = Finish(first);

  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_NE(second.err.find(": no file was written, nothing was swapped."), std::string::npos);
  EXPECT_EQ(real.status, 1);
  EXPECT_EQ(real.out, kBanner + LockHeldMessage(dir));
  EXPECT_EQ(done.status, 0) << done.out;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"CONFIG.RA", "LASTREAD.BBS", "USERS.BBS",
                                                  "USERSXI.BBS"}));
}

}  // namespace
}  // namespace test
}  // namespace qc
