#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "platform/screen.h"

namespace qc {
namespace {

sigset_t HeldSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  return set;
}

// Watching: the first ending signal noted, and what a second one runs.
bool g_watching = false;
volatile sig_atomic_t g_noted = 0;
void (*g_atOnce)(int) = nullptr;
// The holds in force (HoldSignals less ReleaseSignals).
int g_holds = 0;
// What the CatchEndingSignals handler runs, when signals are not watched.
void (*g_caught)(int) = nullptr;

// The process is about to end by an ending signal: SIGQUIT's default action
// would write a core file into the working directory, the BBS directory. The
// limit keeps a plain core pattern from writing one; a process that is not
// dumpable gets none written by a core handler either. Both are single
// system calls, safe in a signal handler.
void NoCoreFile() {
  const struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

// True for a signal still at its default action. With SA_SIGINFO set the handler is kept in
// another member, so sa_handler is not compared.
bool LeftToUs(int sig) {
  struct sigaction old;
  if (sigaction(sig, nullptr, &old) != 0) return false;
  // Ignored (nohup, a background job) stays ignored.
  return (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_DFL;
}

void DefaultAction(int sig) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// The other ending signals wait while it runs. A second signal is raised
// again with its default action: it stays blocked until the handler
// returns, and then ends the process.
extern "C" void NoteEndingSignal(int sig) {
  if (g_noted == 0) {
    g_noted = sig;
    return;
  }
  const int savedErrno = errno;
  DefaultAction(sig);
  NoCoreFile();
  if (g_atOnce != nullptr) {
    g_atOnce(sig);
  } else {
    raise(sig);
  }
  errno = savedErrno;
}

// The CatchEndingSignals handler of a process that does not watch.
extern "C" void EndCaught(int sig) {
  NoCoreFile();
  if (g_caught != nullptr) g_caught(sig);
}

}  // namespace

void HoldSignals() {
  if (g_holds++ > 0) return;
  sigset_t set = HeldSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseSignals() {
  if (g_holds == 0 || --g_holds > 0) return;
  FlushScreen();
  sigset_t set = HeldSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// A write to a closed pipe then fails with EPIPE instead of ending the process.
void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

void CatchEndingSignals(void (*handler)(int)) {
  if (g_watching) {
    g_atOnce = handler;
    return;
  }
  g_caught = handler;
  const sigset_t ending = HeldSet();
  struct sigaction action = {};
  action.sa_handler = EndCaught;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&ending, sig) != 1) continue;
    if (LeftToUs(sig)) sigaction(sig, &action, nullptr);
  }
}

// Call it before CatchEndingSignals: a signal that already has a handler is no longer at its
// default and would be left alone.
void WatchEndingSignals() {
  const sigset_t ending = HeldSet();
  struct sigaction action = {};
  action.sa_handler = NoteEndingSignal;
  action.sa_mask = ending;
  action.sa_flags = SA_RESTART;  // no read or write of the run sees EINTR
  g_watching = true;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&ending, sig) == 1 && LeftToUs(sig)) sigaction(sig, &action, nullptr);
  }
}

int NotedEndingSignal() { return g_noted; }

void EndByNotedSignal() {
  const int sig = g_noted;
  if (sig == 0) return;
  FlushScreen();
  DefaultAction(sig);
  NoCoreFile();
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

std::string EndingSignalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "signal " + std::to_string(sig);
  }
}

UserId EffectiveUser() { return geteuid(); }
GroupId EffectiveGroup() { return getegid(); }

void EnsureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open gives the lowest free number, and going upwards from 0 that is normally `fd` itself;
    // dup2 covers the other case.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace qc
