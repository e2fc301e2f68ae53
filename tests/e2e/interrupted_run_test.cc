// A run interrupted before its commit (^C, a kill, the terminal gone) stops
// as any other stop does: its staged files removed, every file as it was,
// one line that names the signal, and then the process ends by that signal.
// A signal during the commit waits until the commit is done.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "run/run.h"
#include "support/bbs_dir.h"
#include "support/dir_state.h"
#include "support/fault_file_system.h"
#include "support/summary.h"

namespace qc {
namespace test {
namespace {

std::string InterruptedLine(int sig) {
  return "\r\nInterrupted by " + EndingSignalName(sig) + ": nothing was changed.\r\n";
}

// Names ending in ".qc-new" (the run's staged files) in `dir`.
std::vector<std::string> StagedLeft(const std::string& dir) {
  std::vector<std::string> left;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name.size() > 7 && name.compare(name.size() - 7, 7, ".qc-new") == 0) left.push_back(name);
    }
    closedir(d);
  }
  return left;
}

void WriteUsers(const BbsDir& dir, int count) {
  std::vector<std::string> users;
  for (int i = 0; i < count; ++i) {
    UserFields fields = UserCalled("Caller " + std::to_string(i), i % 90, 20,
                                   static_cast<int16_t>(5 + i % 40), static_cast<int16_t>(i % 3));
    fields.seed = static_cast<uint32_t>(i + 1);
    users.push_back(MakeUserRecord(fields));
  }
  WriteUserBase(dir, users);
}

int g_signal = 0;
const char* g_point = nullptr;
int g_times = 1;
void RaiseAtThePoint(const char* point) {
  if (std::string(point) == g_point) {
    for (int i = 0; i < g_times; ++i) raise(g_signal);
  }
}

// At each point before the commit, each signal: the run stops there through
// the stop path, and ends by the signal. The bulletins lie in a directory of
// their own, which is left as it was too. Raised early in the loop, the
// signal stops it within a few thousand users, not at its end.
TEST(InterruptedRun, StopsThroughTheStopPathAndEndsByTheSignal) {
  struct Case {
    const char* label;
    const char* point;  // the test hook's, or null for a fault plan's signal
    int sig;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"SIGINT in the loop", "in-loop", SIGINT, {"Kil5", "Log"}},
      {"SIGTERM in the loop", "in-loop", SIGTERM, {"Kil5", "Log"}},
      {"SIGHUP in the loop", "in-loop", SIGHUP, {"Kil5", "Log"}},
      {"SIGQUIT in the loop", "in-loop", SIGQUIT, {"Kil5", "Log"}},
      {"SIGTERM in a write of LASTREAD.BAK", nullptr, SIGTERM, {"Kil5", "Log"}},
      {"SIGINT after the close, before the live files are checked", "before-swap", SIGINT,
       {"Kil5", "Log"}},
      {"SIGINT in a dry run", "in-loop", SIGINT, {"Kil5", "--dry-run"}},
  };
  constexpr int kUsers = 20000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir, text;
    WriteUsers(dir, kUsers);
    dir.Write("CONFIG.RA", MakeConfig(text.path() + "/"));
    ASSERT_EQ(RunBinary(dir, {"Log"}).status, 0);  // a .BAK generation, bulletins, RATIO.LOG
    AgeFiles(dir.path());
    AgeFiles(text.path());
    const DirState before = StateOf(dir.path());
    const DirState textBefore = StateOf(text.path());

    FaultPlan plan;
    if (c.point == nullptr) {
      plan.kind = OpKind::kWrite;
      plan.pathPart = "LASTREAD.BAK";
      plan.nth = 3;
      plan.kill = true;
      plan.killSignal = c.sig;
    }
    g_signal = c.sig;
    g_point = c.point ? c.point : "";
    g_times = 1;
    const RunResult run = RunInChild(dir, c.words, plan, RaiseAtThePoint);
    EXPECT_TRUE(run.killed);
    EXPECT_EQ(run.status, 128 + c.sig);
    const std::string line = InterruptedLine(c.sig);
    ASSERT_GE(run.out.size(), line.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - line.size()), line) << "the line comes last";
    EXPECT_EQ(CountOf(run.out, "Interrupted by"), 1u);
    // The console's last line is the outcome line, with the status a shell
    // gives a process ended by that signal.
    const std::string outcome = "interrupted by " + EndingSignalName(c.sig) +
                                " (status " + std::to_string(128 + c.sig) + ")\n";
    ASSERT_GE(run.err.size(), outcome.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - outcome.size()), outcome) << run.err;
    EXPECT_EQ(CountOf(run.err, " quillcount: "), 1u);
    EXPECT_EQ(run.out.find("Thanks for using"), std::string::npos);
    EXPECT_EQ(run.err.find("Dry run:"), std::string::npos) << "no summary";
    if (std::string(g_point) == "in-loop") {
      EXPECT_LT(CountOf(run.err, "\n"), static_cast<size_t>(kUsers / 2))
          << "the loop goes on to its end";
    }
    ExpectSameState(before, StateOf(dir.path()));
    ExpectSameState(textBefore, StateOf(text.path()));
  }
}

// A signal the process was started to ignore (nohup) stays ignored; a second
// ending signal ends the run at once, by it.
TEST(InterruptedRun, IgnoredSignalStaysIgnoredAndASecondOneEndsAtOnce) {
  {
    BbsDir dir;
    WriteUsers(dir, 50);
    g_signal = SIGHUP;
    g_point = "in-loop";
    g_times = 1;
    const RunResult run = RunInChild(
        dir,
        [](FaultFileSystem& fs) {
          signal(SIGHUP, SIG_IGN);
          return RunQuillcount({"Kil5"}, fs);
        },
        FaultPlan(), RaiseAtThePoint);
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("Interrupted"), std::string::npos);
    EXPECT_TRUE(dir.Exists("USERS.BAK"));
  }
  {
    BbsDir dir;
    WriteUsers(dir, 50);
    const std::string users = dir.Read("USERS.BBS");
    g_signal = SIGINT;
    g_point = "in-loop";
    g_times = 2;
    const RunResult run = RunInChild(dir, {"Kil5"}, FaultPlan(), RaiseAtThePoint);
    EXPECT_TRUE(run.killed);
    EXPECT_EQ(run.status, 128 + SIGINT);
    EXPECT_EQ(run.out.find("Interrupted"), std::string::npos) << "no stop path: at once";
    EXPECT_EQ(dir.Read("USERS.BBS"), users);
    EXPECT_FALSE(dir.Exists("USERS.BAK"));
  }
}

// Names beginning with "core" in `dir`.
std::vector<std::string> CoreFilesIn(const std::string& dir) {
  std::vector<std::string> cores;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name.rfind("core", 0) == 0) cores.push_back(name);
    }
    closedir(d);
  }
  return cores;
}

// Why a process that dumps core here would not leave the file in its
// working directory, or empty when it would: the kernel's core pattern is a
// plain name (no pipe to a handler, no directory of its own) and the limit
// on core files can be raised.
std::string WhyNoCoreFileWouldShow() {
  std::ifstream in("/proc/sys/kernel/core_pattern");
  std::string pattern;
  if (!std::getline(in, pattern)) return "the core pattern cannot be read";
  if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos) {
    return "the core pattern " + pattern + " does not write into the working directory";
  }
  struct rlimit limit;
  if (getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_max == 0) {
    return "core files are limited to 0 bytes";
  }
  return std::string();
}

// SIGQUIT's default action dumps core. Started with core files allowed (as
// after `ulimit -c unlimited`), a run ended by SIGQUIT, through the stop
// path or by a second one at once, leaves no core file in the BBS
// directory, which it promises to leave as it was.
TEST(InterruptedRun, SigquitLeavesNoCoreFileInTheBbsDirectory) {
  const std::string why = WhyNoCoreFileWouldShow();
  if (!why.empty()) GTEST_SKIP() << why;
  for (const int times : {1, 2}) {
    SCOPED_TRACE(times == 1 ? "one SIGQUIT: the stop path" : "a second SIGQUIT: at once");
    BbsDir dir;
    WriteUsers(dir, 500);
    g_signal = SIGQUIT;
    g_point = "in-loop";
    g_times = times;
    const RunResult run = RunInChild(
        dir,
        [](FaultFileSystem& fs) {
          struct rlimit limit;
          getrlimit(RLIMIT_CORE, &limit);
          limit.rlim_cur = limit.rlim_max;
          setrlimit(RLIMIT_CORE, &limit);
          return RunQuillcount({"Kil5"}, fs);
        },
        FaultPlan(), RaiseAtThePoint);
    EXPECT_TRUE(run.killed);
    EXPECT_EQ(run.status, 128 + SIGQUIT);
    EXPECT_EQ(CountOf(run.out, "Interrupted by SIGQUIT"), times == 1 ? 1u : 0u) << run.out;
    EXPECT_EQ(CoreFilesIn(dir.path()), std::vector<std::string>());
    EXPECT_FALSE(dir.Exists("USERS.BAK"));
  }
}

off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// The built binary on a large user base, signalled at random moments once
// its console shows that it works: each time it ends by the signal and
// leaves no staged file. Stopped before its commit, it leaves every name as
// it was and says so; a signal that came during the commit let the swap
// complete (the .BAK names hold the user base from before).
//
// What is expected never rests on when the signal lands. The first attempt
// sends it while the run surely is in its loop: its console is a pipe the
// test does not read until then, which the loop's lines (megabytes) fill
// long before its end. The others freeze the run (SIGSTOP) at the random
// moment, send the signal, and let it go on: a run found already ended
// completed its night (status 0, the swap done); a frozen run that has not
// yet written its outcome line must end by the signal, one that has may
// have gone past its last look at the signals and end with status 0.
TEST(InterruptedRun, SignalsAtRandomMomentsOfARunOnALargeBase) {
  const std::vector<std::string> words = {"Ram3", "Llow10", "Lnor20", "FnorD4", "Del30",
                                          "Kil5", "Log"};
  std::mt19937 random(20261220);
  std::uniform_int_distribution<int> delayMs(0, 150);
  int interrupted = 0;
  BbsDir dir;
  bool fresh = false;
  for (int attempt = 0; attempt < 12; ++attempt) {
    const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    const int sig = kSignals[attempt % 3];
    const bool inTheLoop = attempt == 0;
    SCOPED_TRACE("attempt " + std::to_string(attempt) + ", " + EndingSignalName(sig));
    if (!fresh) {
      const RunResult made = RunProgram({BENCH_GENERATOR, dir.path(), "200000"});
      ASSERT_EQ(made.status, 0) << made.err;
      ASSERT_EQ(RunBinary(dir, words).status, 0);  // a .BAK generation, bulletins, RATIO.LOG
      AgeFiles(dir.path());
      fresh = true;
    }
    const DirState before = StateOf(dir.path(), FileBytes::kHashed);
    const std::string users = ReadFileBytes(dir.PathOf("USERS.BBS"));
    const std::string outPath = TempRoot() + "/qc-interrupted-" + std::to_string(getpid());
    const std::string errPath = outPath + ".err";
    int errPipe[2] = {-1, -1};
    if (inTheLoop) {
      ASSERT_EQ(pipe(errPipe), 0);
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err =
          inTheLoop ? errPipe[1] : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || null < 0 || chdir(dir.path().c_str()) != 0) _exit(120);
      dup2(null, 0);
      dup2(out, 1);
      dup2(err, 2);
      if (inTheLoop) close(errPipe[0]);
      for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
      std::vector<std::string> argv = {QUILLCOUNT_BINARY};
      argv.insert(argv.end(), words.begin(), words.end());
      _exit(Exec(argv));
    }
    RunResult run;
    bool endedFirst = false;    // the run had ended before the signal was sent
    bool mayEndUnkilled = false;  // frozen after its outcome line
    if (inTheLoop) {
      close(errPipe[1]);
      int queued = 0;
      for (int waited = 0; waited < 20000 && queued == 0; ++waited) {
        if (ioctl(errPipe[0], FIONREAD, &queued) != 0) queued = 0;
        if (queued == 0) usleep(1000);
      }
      ASSERT_GT(queued, 0) << "the console shows users";
      kill(pid, sig);
      char buffer[1 << 16];
      ssize_t n;
      while ((n = read(errPipe[0], buffer, sizeof buffer)) != 0) {
        if (n > 0) {
          run.err.append(buffer, static_cast<size_t>(n));
        } else if (errno != EINTR) {
          break;
        }
      }
      close(errPipe[0]);
      WaitForChild(pid, run);
    } else {
      // Once the console shows users, then a moment more.
      for (int waited = 0; waited < 20000 && SizeOf(errPath) == 0; ++waited) usleep(1000);
      const struct timespec pause = {0, static_cast<long>(delayMs(random)) * 1000000L};
      nanosleep(&pause, nullptr);
      kill(pid, SIGSTOP);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
      if (WIFSTOPPED(status)) {
        mayEndUnkilled = ParseOutcome(ReadFileBytes(errPath)).found;
        kill(pid, sig);
        kill(pid, SIGCONT);
        WaitForChild(pid, run);
      } else {
        endedFirst = true;
        run.killed = WIFSIGNALED(status);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      run.err = ReadFileBytes(errPath);
    }
    run.out = ReadFileBytes(outPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());

    if (endedFirst) {
      EXPECT_FALSE(run.killed);
      EXPECT_EQ(run.status, 0) << run.out;
    } else if (mayEndUnkilled && !run.killed) {
      EXPECT_EQ(run.status, 0) << run.out;
    } else {
      EXPECT_TRUE(run.killed) << run.out;
      EXPECT_EQ(run.status, 128 + sig);
    }
    EXPECT_TRUE(StagedLeft(dir.path()).empty()) << StagedLeft(dir.path())[0];
    EXPECT_FALSE(dir.Exists("MAINT.TMP"));
    EXPECT_FALSE(dir.Exists("quillcount.journal"));
    if (run.out.find("Thanks for using") == std::string::npos) {
      EXPECT_FALSE(endedFirst || mayEndUnkilled) << "a run that ended swapped";
      const std::string line = InterruptedLine(sig);
      ASSERT_GE(run.out.size(), line.size()) << run.out;
      EXPECT_EQ(run.out.substr(run.out.size() - line.size()), line);
      ExpectSameState(before, StateOf(dir.path(), FileBytes::kHashed));
      ++interrupted;
    } else {
      // The signal came as the commit began, or later: the swap is done.
      EXPECT_FALSE(inTheLoop) << "a signal in the loop stops the run";
      EXPECT_EQ(run.out.find("Interrupted"), std::string::npos);
      EXPECT_TRUE(ReadFileBytes(dir.PathOf("USERS.BAK")) == users) << "USERS.BAK";
      fresh = false;
    }
  }
  EXPECT_GT(interrupted, 0) << "the signal sent in the loop stopped the run";
  RecordProperty("interrupted", interrupted);
}

}  // namespace
}  // namespace test
}  // namespace qc
