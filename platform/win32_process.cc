// The process on Windows: console control events stand for the ending
// signals of the POSIX build. Ctrl+C is SIGINT, Ctrl+Break SIGBREAK, and
// closing the console window, logging off and shutting down are SIGTERM.
// Windows runs the handler on a thread of its own: it notes the event for
// the run, which stops where it can stop cleanly, and then ends with the
// status a shell gives a process ended by that signal (128 + its number),
// which a batch file sees as its ERRORLEVEL. While the swap runs, the
// handler waits for it to be done, as the POSIX build blocks the signals.
#include "platform/process.h"

#include <windows.h>
// A macro of <windows.h>; the file system's call of that name is its own.
#undef RemoveDirectory

#include <signal.h>

#include "platform/screen.h"
#include "platform/win32_console.h"

namespace qc {
namespace {

// The first ending event noted, as its signal.
volatile LONG g_noted = 0;
bool g_watching = false;
void (*g_atOnce)(int) = nullptr;
// The hold, which the handler waits on. As the POSIX build's holds are
// counted, HoldSignals takes it at the first of nested holds and
// ReleaseSignals gives it back at the last.
CRITICAL_SECTION g_hold;
int g_holds = 0;  // the run's own thread only
// Handlers between their start and their decision (a hold makes them wait).
volatile LONG g_deciding = 0;

int SignalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;  // close, log-off, shut-down
  }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int sig = SignalOf(event);
  InterlockedIncrement(&g_deciding);
  EnterCriticalSection(&g_hold);  // held: the commit finishes first
  const bool first = g_watching && InterlockedCompareExchange(&g_noted, sig, 0) == 0;
  LeaveCriticalSection(&g_hold);
  InterlockedDecrement(&g_deciding);
  if (first) {
    // Ctrl+C and Ctrl+Break let the process go on when the handler returns;
    // the other events end it at once then (and in any case after a few
    // seconds): this thread waits while the run stops and ends itself.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(INFINITE);
    return TRUE;
  }
  // Not watched, or a second event: the process ends now.
  if (g_atOnce != nullptr) g_atOnce(sig);
  EndProcessBySignal(sig);
}

void InstallHandlerOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  InitializeCriticalSection(&g_hold);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace

void EndProcessBySignal(int sig) {
  RestoreConsole();
  ExitProcess(static_cast<UINT>(128 + sig));
}

void HoldSignals() {
  InstallHandlerOnce();
  if (g_holds++ > 0) return;
  EnterCriticalSection(&g_hold);
}

void ReleaseSignals() {
  if (g_holds == 0 || --g_holds > 0) return;
  FlushScreen();
  LeaveCriticalSection(&g_hold);
  // As unblocking a held signal delivers it before sigprocmask returns: an
  // event that waited for the swap is noted before the run goes on, so that
  // the run ends by it.
  while (g_deciding > 0) SwitchToThread();
}

// Windows has no SIGPIPE: a write to a pipe nobody reads fails, and the
// screen drops it.
void IgnoreBrokenPipe() {}

void CatchEndingSignals(void (*handler)(int)) {
  InstallHandlerOnce();
  g_atOnce = handler;
}

void WatchEndingSignals() {
  InstallHandlerOnce();
  g_watching = true;
}

int NotedEndingSignal() { return static_cast<int>(g_noted); }

// A handler that has begun while the hold is taken cannot note before the
// release, which waits for it.
bool ConsoleEventNotedOrWaiting() { return g_noted != 0 || (g_deciding > 0 && g_holds > 0); }

void EndByNotedSignal() {
  const int sig = NotedEndingSignal();
  if (sig == 0) return;
  FlushScreen();
  EndProcessBySignal(sig);
}

std::string EndingSignalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGBREAK: return "SIGBREAK";
    case SIGTERM: return "SIGTERM";
    default: return "signal " + std::to_string(sig);
  }
}

// The run's files are Win32 handles, never C descriptors, so none can take
// the place of a missing standard channel; the screen drops what it writes
// to a channel the process was started without.
void EnsureStandardDescriptors() {}

UserId EffectiveUser() { return 0; }
GroupId EffectiveGroup() { return 0; }

}  // namespace qc
