// The Windows console as the run leaves it (platform/win32_screen_io.cc).
#ifndef QUILLCOUNT_PLATFORM_WIN32_CONSOLE_H_
#define QUILLCOUNT_PLATFORM_WIN32_CONSOLE_H_

namespace qc {

// Gives the console back the mode it had before the run turned on its
// terminal sequences; nothing when the run did not. Called on every way
// out (the end of main, an ending console event).
void RestoreConsole();
// Ends the process with the status a POSIX shell gives a process ended by
// `sig` (128 + sig), the console restored first: a batch file's
// IF ERRORLEVEL sees what a shell's $? sees on Linux.
[[noreturn]] void EndProcessBySignal(int sig);
// For a program that sends itself a console event (the tests' step-fault
// run), from the run's own thread: whether the event is noted, or its
// handler waits for the signals' hold, so that the outermost release lets
// it be noted before the run goes on.
bool ConsoleEventNotedOrWaiting();

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_WIN32_CONSOLE_H_
