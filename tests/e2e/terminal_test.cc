// The run on a terminal: a pseudo-terminal takes both screen channels, as a
// sysop's shell would, and every way a run ends must leave the terminal in
// its normal colours. NO_COLOR takes away the colours, TERM=dumb every
// escape sequence.
#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "support/fault_file_system.h"
#include "run/run.h"
#include "support/bbs_dir.h"
#include "support/summary.h"

namespace qc {
namespace test {
namespace {

// The environment the terminal's user has: TERM, and NO_COLOR or not.
struct TerminalEnv {
  const char* label;
  const char* term;
  const char* noColor;  // null: unset
};

// Runs the tool in a forked child whose standard descriptors are a fresh
// pseudo-terminal (raw, so that the bytes arrive as written), in `dir`, with
// the environment, fault plan and hook given. The result's `out` holds every
// byte the terminal received, both channels. The four signals that end a
// run have their default action there, as in an interactive shell.
RunResult RunOnTerminal(const std::string& dir, const std::vector<std::string>& words,
                          const TerminalEnv& env, const FaultPlan& plan = FaultPlan(),
                          TestHook hook = nullptr) {
  RunResult result;
  struct termios raw;
  memset(&raw, 0, sizeof raw);
  cfmakeraw(&raw);
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
    ADD_FAILURE() << "openpty: " << strerror(errno);
    return result;
  }
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    if (slave > 2) close(slave);
    if (chdir(dir.c_str()) != 0) _exit(120);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, SIG_DFL);
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    setenv("TERM", env.term, 1);
    if (env.noColor) {
      setenv("NO_COLOR", env.noColor, 1);
    } else {
      unsetenv("NO_COLOR");
    }
    PosixFileSystem posix;
    FaultFileSystem fs(posix, plan);
    fs.SetHook(hook);
    fs.RequireSignalsHeldAtRenames(true);
    _exit(RunQuillcount(words, fs));
  }
  close(slave);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    close(master);
    return result;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      result.out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child and its descriptors are gone
    }
  }
  close(master);
  WaitForChild(pid, result);
  return result;
}

// What the escape sequences on the screen come to.
struct Escapes {
  bool any = false;            // an escape byte at all
  bool clear = false;          // the screen was cleared
  bool colour = false;         // an SGR sequence that sets a colour
  std::string lastSgr;         // the last SGR sequence, whole
  bool endsNormal = true;      // no SGR at all, or the last one is a reset
};

Escapes EscapesOf(const std::string& screen) {
  Escapes escapes;
  escapes.any = screen.find('\x1b') != std::string::npos;
  escapes.clear = screen.find("\x1b[2J") != std::string::npos;
  for (size_t at = screen.find("\x1b["); at != std::string::npos;
       at = screen.find("\x1b[", at + 1)) {
    size_t end = at + 2;
    while (end < screen.size() && (isdigit(static_cast<unsigned char>(screen[end])) ||
                                   screen[end] == ';')) {
      ++end;
    }
    if (end >= screen.size() || screen[end] != 'm') continue;
    const std::string params = screen.substr(at + 2, end - at - 2);
    const bool reset = params.empty() || params == "0";
    if (!reset) escapes.colour = true;
    escapes.lastSgr = screen.substr(at, end - at + 1);
    escapes.endsNormal = reset;
  }
  return escapes;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += c == '\x1b' ? std::string("\\e") : std::string(1, c);
  return out;
}

// Three users the rules keep and one Kil5 deletes.
void WriteFewUsers(const BbsDir& dir) {
  std::vector<std::string> users;
  for (int i = 0; i < 4; ++i) {
    UserFields fields;
    fields.name = "User " + std::to_string(i);
    fields.level = static_cast<int16_t>(i == 2 ? 3 : 20);
    fields.calls = static_cast<int16_t>(10 + i);
    fields.messages = 2;
    fields.seed = static_cast<uint32_t>(40 + i);
    users.push_back(MakeUserRecord(fields));
  }
  WriteUserBase(dir, users);
}

// Enough users that the console has sent many user lines, colours
// included, before the nth write of LASTREAD.BAK's buffer.
void WriteManyUsers(const BbsDir& dir) {
  std::vector<std::string> users;
  for (int i = 0; i < 3000; ++i) {
    UserFields fields;
    fields.name = "Caller " + std::to_string(i);
    fields.seed = static_cast<uint32_t>(i + 1);
    users.push_back(MakeUserRecord(fields));
  }
  WriteUserBase(dir, users);
}

const BbsDir* g_hookDir = nullptr;

void AnotherWriterBeforeTheSwap(const char* point) {
  if (std::string(point) == "before-swap") {
    g_hookDir->Write("USERS.BBS", g_hookDir->Read("USERS.BBS") + std::string(158, 'n'));
  }
}

void TerminateInTheSwap(const char* point) {
  if (std::string(point) == "pair-swapped") raise(SIGTERM);
}

FaultPlan Failing(OpKind kind, const char* pathPart, long nth) {
  FaultPlan plan;
  plan.kind = kind;
  plan.pathPart = pathPart;
  plan.nth = nth;
  return plan;
}

FaultPlan SignalInTheLoop(int sig) {
  FaultPlan plan = Failing(OpKind::kWrite, "LASTREAD.BAK", 10);  // about user 1640 of 3000
  plan.kill = true;
  plan.killSignal = sig;
  return plan;
}

struct WayOut {
  const char* label;
  std::vector<std::string> words;
  void (*makeBase)(const BbsDir&);
  void (*spoil)(const BbsDir&);
  FaultPlan plan;
  TestHook hook;
  int status;         // or 128 + signal
  bool killed;
  bool sendsColour;   // on a terminal with colours
};

std::vector<WayOut> WaysOut() {
  auto none = [](const BbsDir&) {};
  const FaultPlan noFault;
  return {
      {"complete run", {"Kil5"}, WriteFewUsers, none, noFault, nullptr, 0, false, true},
      {"--max-delete guard", {"Kil5", "--max-delete=0"}, WriteFewUsers, none, noFault, nullptr,
       1, false, true},
      {"failed open", {"Kil5"}, WriteFewUsers, [](const BbsDir& d) { d.Remove("LASTREAD.BBS"); },
       noFault, nullptr, 1, false, false},
      {"lost update", {"Kil5"}, WriteFewUsers, none, noFault, AnotherWriterBeforeTheSwap, 1,
       false, true},
      {"write failure", {"Kil5"}, WriteFewUsers, none, Failing(OpKind::kWrite, "USERS.BAK", 1),
       nullptr, 1, false, true},
      // A failed read ends without a summary: only the way out restores.
      {"read failure", {"Kil5"}, WriteFewUsers, none, Failing(OpKind::kRead, "USERS.BBS", 2),
       nullptr, 1, false, true},
      {"dry run's read failure", {"Kil5", "--dry-run"}, WriteFewUsers, none,
       Failing(OpKind::kRead, "USERS.BBS", 2), nullptr, 1, false, true},
      {"rename failed and undone", {"Kil5"}, WriteFewUsers, none,
       Failing(OpKind::kRename, "", 2), nullptr, 255, false, true},
      {"dry run", {"Kil5", "--dry-run"}, WriteFewUsers, none, noFault, nullptr, 0, false, true},
      {"dry run that the guard stops", {"Kil5", "--dry-run", "--max-delete=0"}, WriteFewUsers,
       none, noFault, nullptr, 1, false, true},
      {"usage", {}, WriteFewUsers, none, noFault, nullptr, 0, false, false},
      {"--help", {"--help"}, WriteFewUsers, none, noFault, nullptr, 0, false, false},
      {"unknown dash word", {"--dryrun"}, WriteFewUsers, none, noFault, nullptr, 2, false, false},
      {"SIGINT in the loop", {"Log"}, WriteManyUsers, none, SignalInTheLoop(SIGINT), nullptr,
       128 + SIGINT, true, true},
      {"SIGTERM in the loop", {"Log"}, WriteManyUsers, none, SignalInTheLoop(SIGTERM), nullptr,
       128 + SIGTERM, true, true},
      {"SIGHUP in the loop", {"Log"}, WriteManyUsers, none, SignalInTheLoop(SIGHUP), nullptr,
       128 + SIGHUP, true, true},
      {"SIGQUIT in the loop", {"Log"}, WriteManyUsers, none, SignalInTheLoop(SIGQUIT), nullptr,
       128 + SIGQUIT, true, true},
      {"SIGTERM held back in the swap", {"Kil5"}, WriteFewUsers, none, noFault,
       TerminateInTheSwap, 128 + SIGTERM, true, true},
  };
}

const TerminalEnv kColourTerminal = {"TERM=xterm", "xterm", nullptr};
const TerminalEnv kNoColor = {"TERM=xterm NO_COLOR=1", "xterm", "1"};
const TerminalEnv kDumb = {"TERM=dumb", "dumb", nullptr};

TEST(Terminal, EveryWayOutLeavesTheNormalColoursAndHeedsNoColorAndDumb) {
  for (const WayOut& way : WaysOut()) {
    for (const TerminalEnv* env : {&kColourTerminal, &kNoColor, &kDumb}) {
      SCOPED_TRACE(std::string(way.label) + ", " + env->label);
      BbsDir dir;
      way.makeBase(dir);
      way.spoil(dir);
      const std::string liveUsers = dir.Read("USERS.BBS");
      g_hookDir = &dir;
      const RunResult run = RunOnTerminal(dir.path(), way.words, *env, way.plan, way.hook);
      EXPECT_EQ(run.status, way.status);
      EXPECT_EQ(run.killed, way.killed);
      const Escapes escapes = EscapesOf(run.out);
      if (env == &kDumb) {
        EXPECT_FALSE(escapes.any) << "TERM=dumb: no escape at all\n" << Printable(run.out);
        continue;
      }
      EXPECT_TRUE(escapes.clear) << "the banner or the usage clears the screen";
      if (env == &kNoColor) {
        EXPECT_TRUE(escapes.lastSgr.empty()) << "NO_COLOR: no colour sequence, yet "
                                             << Printable(escapes.lastSgr) << " was sent";
        continue;
      }
      EXPECT_EQ(escapes.colour, way.sendsColour) << Printable(run.out);
      EXPECT_TRUE(escapes.endsNormal)
          << "the last colour sequence is " << Printable(escapes.lastSgr);
      if (way.killed && way.hook == nullptr) {
        // Stopped in the loop: the closing text (whose mark ends in the
        // normal colours of its own) never came, nor any swap.
        EXPECT_EQ(run.out.find("Thanks for using"), std::string::npos);
        EXPECT_EQ(dir.Read("USERS.BBS"), liveUsers);
        // The reset comes before the outcome line, which ends the output.
        const size_t lineStart = run.out.rfind('\n', run.out.size() - 2) + 1;
        EXPECT_NE(run.out.find(" quillcount: interrupted by SIG", lineStart), std::string::npos)
            << Printable(run.out.substr(lineStart));
        EXPECT_EQ(run.out.substr(lineStart).find('\x1b'), std::string::npos)
            << "no colour after the reset";
        EXPECT_NE(run.out.rfind("\x1b[0m", lineStart), std::string::npos);
      }
    }
  }
}

// On one terminal the two channels show in the order they were written:
// the summary of a stopped run comes after the message that says why.
TEST(Terminal, SummaryFollowsTheStopMessageOnTheScreen) {
  BbsDir dir;
  WriteFewUsers(dir);
  const RunResult run = RunOnTerminal(dir.path(), {"Kil5", "--max-delete=0"}, kColourTerminal);
  EXPECT_EQ(run.status, 1);
  const size_t message = run.out.find("This run would delete 1 of 4 users");
  const Summary summary = ParseSummary(run.out);
  ASSERT_NE(message, std::string::npos) << Printable(run.out);
  ASSERT_TRUE(summary.found) << Printable(run.out);
  EXPECT_LT(message, summary.start);
  EXPECT_EQ(summary.swap,
            "nothing was swapped: the run would delete 1 of 4 users, more than --max-delete=0 allows");
}

}  // namespace
}  // namespace test
}  // namespace qc
