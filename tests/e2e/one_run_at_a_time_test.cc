// One run at a time in a BBS directory, on a large user base with the built
// binary: two runs started together, one runs and the other is refused at
// once; a dry run is refused while a real run holds the directory; dry runs
// read side by side. A run that waits for a lock gives up when its seconds
// have passed, and an ending signal ends its wait as an interrupted run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/dir_state.h"
#include "support/lock_holder.h"
#include "support/summary.h"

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

// ------------------------------------------------------ waiting for a lock

void MakeSmallBase(const BbsDir& dir) {
  RunResult made = RunProgram({SAMPLE_GENERATOR, dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
}

// A child running the binary in `dir`, its standard output and error in
// files, read once it has ended.
struct Waiting {
  pid_t pid = -1;
  std::string outPath, errPath;
};

Waiting StartWaiting(const BbsDir& dir, const std::vector<std::string>& words) {
  Waiting run;
  run.outPath = TempRoot() + "/qc-waiting-" + std::to_string(getpid());
  run.errPath = run.outPath + ".err";
  run.pid = fork();
  if (run.pid == 0) {
    const int out = open(run.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(run.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || null < 0 || chdir(dir.path().c_str()) != 0) _exit(120);
    dup2(null, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, SIG_DFL);
    std::vector<std::string> argv = {QUILLCOUNT_BINARY};
    argv.insert(argv.end(), words.begin(), words.end());
    _exit(Exec(argv));
  }
  return run;
}

// Whether `text` has appeared in the run's standard output within a
// generous bound (the bound only keeps a faulty run from hanging the test).
bool Says(const Waiting& run, const std::string& text) {
  for (int tries = 0; tries < 3000; ++tries) {
    if (ReadFileBytes(run.outPath).find(text) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

// Waits for the run to end on its own, within a generous bound; a run still
// there after it is killed and fails the test.
RunResult EndOf(Waiting& run) {
  RunResult result;
  int status = 0;
  pid_t ended = 0;
  for (int tries = 0; tries < 3000 && ended == 0; ++tries) {
    ended = waitpid(run.pid, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  if (ended == 0) {
    ADD_FAILURE() << "the run did not end on its own";
    kill(run.pid, SIGKILL);
    waitpid(run.pid, &status, 0);
  }
  result.killed = WIFSIGNALED(status);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFileBytes(run.outPath);
  result.err = ReadFileBytes(run.errPath);
  unlink(run.outPath.c_str());
  unlink(run.errPath.c_str());
  return result;
}

// Another process still holds the lock on `dir`.
bool StillHeld(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// SIGTERM, SIGINT or SIGHUP to a run that waits for the lock of its BBS
// directory, or of its bulletin directory, ends the wait: the run stops as
// an interrupted run does (its line, its outcome line, every file as it was)
// and ends by the signal, while the holder still holds the lock.
TEST(OneRunAtATime, EndingSignalEndsTheWaitForALockAsAnInterruptedRun) {
  const struct {
    const char* label;
    bool bulletinDir;  // the holder holds the bulletin directory, not the BBS directory
    std::vector<std::string> dash;
    int sig;
  } cases[] = {
      {"BBS directory, --wait", false, {"--wait"}, SIGTERM},
      {"BBS directory, --wait=3600", false, {"--wait=3600"}, SIGINT},
      {"BBS directory, --wait, dry run", false, {"--wait", "--dry-run"}, SIGTERM},
      {"bulletin directory, --wait", true, {"--wait"}, SIGTERM},
      {"bulletin directory, --wait=3600", true, {"--wait=3600"}, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir, text;
    ASSERT_NO_FATAL_FAILURE(MakeSmallBase(dir));
    if (c.bulletinDir) dir.Write("CONFIG.RA", MakeConfig(text.path() + "/"));
    ASSERT_EQ(RunBinary(dir, kWords).status, 0);  // a .BAK generation, bulletins, RATIO.LOG
    AgeFiles(dir.path());
    AgeFiles(text.path());
    const DirState before = StateOf(dir.path());
    const DirState textBefore = StateOf(text.path());
    const std::string held = c.bulletinDir ? text.path() : dir.path();
    LockHolder holder(held, 600);

    Waiting run = StartWaiting(dir, With(kWords, c.dash));
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(Says(run, "is locked by another process: waiting for it")) << "it waits";
    const auto sent = std::chrono::steady_clock::now();
    kill(run.pid, c.sig);
    const RunResult ended = EndOf(run);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();

    EXPECT_TRUE(StillHeld(held)) << "the run did not wait for the holder to let go";
    EXPECT_LT(seconds, 10.0) << "a generous bound on the second it takes";
    EXPECT_TRUE(ended.killed);
    EXPECT_EQ(ended.status, 128 + c.sig);
    const std::string signal = c.sig == SIGTERM ? "SIGTERM" : c.sig == SIGINT ? "SIGINT" : "SIGHUP";
    const std::string line = "\r\nInterrupted by " + signal + ": nothing was changed.\r\n";
    ASSERT_GE(ended.out.size(), line.size()) << ended.out;
    EXPECT_EQ(ended.out.substr(ended.out.size() - line.size()), line) << ended.out;
    EXPECT_EQ(CountOf(ended.out, "Interrupted by"), 1u);
    const OutcomeSeen outcome = ParseOutcome(ended.err);
    EXPECT_TRUE(outcome.found) << ended.err;
    const bool dry = c.dash.back() == "--dry-run";
    EXPECT_EQ(outcome.text, (dry ? "dry run: interrupted by " : "interrupted by ") + signal);
    EXPECT_EQ(outcome.status, 128 + c.sig);
    EXPECT_EQ(outcome.count, 1u);
    EXPECT_EQ(ended.err.find("> User"), std::string::npos) << "no user was read";
    ExpectSameState(before, StateOf(dir.path()));
    ExpectSameState(textBefore, StateOf(text.path()));
  }
}

// --wait=SECONDS waits that long and then stops with the lock message, which
// says that it waited instead of advising --wait; --wait=0 tries once and
// does not wait at all. Without --wait the message advises it. Each while
// the holder still holds the lock, far longer than any of them waits.
TEST(OneRunAtATime, WaitOfSomeSecondsGivesUpAndSaysSoForEitherDirectory) {
  const struct {
    const char* label;
    bool bulletinDir;
    const char* dash;  // null: no --wait
    const char* advice;
  } cases[] = {
      {"BBS directory, --wait=0", false, "--wait=0",
       "Nothing was opened or changed.\r\nWaited 0 seconds for it: run again when it has "
       "ended.\r\n"},
      {"BBS directory, --wait=1", false, "--wait=1",
       "Nothing was opened or changed.\r\nWaited 1 second for it: run again when it has "
       "ended.\r\n"},
      {"bulletin directory, no --wait", true, nullptr,
       "Nothing was changed.\r\nRun again when it has ended, or give --wait to wait for "
       "it.\r\n"},
      {"bulletin directory, --wait=0", true, "--wait=0",
       "Nothing was changed.\r\nWaited 0 seconds for it: run again when it has ended.\r\n"},
      {"bulletin directory, --wait=2", true, "--wait=2",
       "Nothing was changed.\r\nWaited 2 seconds for it: run again when it has ended.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir, text;
    ASSERT_NO_FATAL_FAILURE(MakeSmallBase(dir));
    if (c.bulletinDir) dir.Write("CONFIG.RA", MakeConfig(text.path() + "/"));
    const DirState before = StateOf(dir.path());
    const std::string held = c.bulletinDir ? text.path() : dir.path();
    const std::string name = c.bulletinDir ? "bulletin directory " + text.path() + "/"
                                           : "BBS directory " + dir.path();
    LockHolder holder(held, 600);

    Waiting run = StartWaiting(dir, c.dash ? With(kWords, {c.dash}) : kWords);
    ASSERT_GT(run.pid, 0);
    const RunResult ended = EndOf(run);
    EXPECT_TRUE(StillHeld(held));
    EXPECT_FALSE(ended.killed);
    EXPECT_EQ(ended.status, 1) << ended.out;
    const std::string message = "\r\nThe " + name +
                                " is locked by another process: a run of\r\nquillcount, or "
                                "another job holding it with flock(1). " +
                                c.advice;
    ASSERT_GE(ended.out.size(), message.size()) << ended.out;
    EXPECT_EQ(ended.out.substr(ended.out.size() - message.size()), message);
    EXPECT_EQ(ended.out.find("Another run of quillcount"), std::string::npos) << ended.out;
    const OutcomeSeen outcome = ParseOutcome(ended.err);
    EXPECT_EQ(outcome.text, c.bulletinDir
                                ? "stopped: the bulletin directory is locked by another process"
                                : "stopped: the directory is locked by another process");
    EXPECT_EQ(outcome.status, 1);
    ExpectSameState(before, StateOf(dir.path()));
    EXPECT_TRUE(text.List().empty());
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
