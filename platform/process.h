// The process and its surroundings: the signals that end a run (held back
// while the swap runs), the standard descriptors, and the local date and
// time.
#ifndef QUILLCOUNT_PLATFORM_PROCESS_H_
#define QUILLCOUNT_PLATFORM_PROCESS_H_

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace qc {

// Holds back SIGINT, SIGTERM, SIGHUP and SIGQUIT until ReleaseSignals.
// Holds nest: only the release of the outermost lets them through, and it
// writes out the screen first (a signal held back may end the process as it
// is let through). A release without a hold does nothing. The program holds
// them only through a SignalHold, so that no way out leaves a hold taken.
void HoldSignals();
void ReleaseSignals();
// A hold for as long as it lives: a commit that holds the signals may call
// one that holds them too, and the inner one's end leaves them held.
struct SignalHold {
  SignalHold() { HoldSignals(); }
  ~SignalHold() { ReleaseSignals(); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
};
void IgnoreBrokenPipe();
// Sends SIGINT, SIGTERM, SIGHUP and SIGQUIT, each that the process does not
// ignore, to `handler` once: the signal's default action is back in force
// (and the signal not blocked) as it runs, so that the handler ends the
// process by raising the signal again. `handler` must be async-signal-safe.
// While the signals are watched (below), `handler` is what a second one
// runs instead.
void CatchEndingSignals(void (*handler)(int));

// From here on SIGINT, SIGTERM, SIGHUP and SIGQUIT (each that the process
// does not ignore) only note that they came: the run looks at
// NotedEndingSignal where it can stop cleanly, and once it has stopped
// EndByNotedSignal ends the process by the signal. A second one ends the
// process at once (through the CatchEndingSignals handler, if any).
void WatchEndingSignals();
// The first ending signal that came, or 0.
int NotedEndingSignal();
// If a signal was noted: its default action back in force, unblocked, and
// raised, which ends the process (SIGQUIT too without a core file: the run
// leaves no file it did not mean to write). Otherwise nothing.
void EndByNotedSignal();
// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", or "signal N".
std::string EndingSignalName(int sig);
// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no
// file of the run can get one of them and receive screen text.
void EnsureStandardDescriptors();
// The user and group a file this process creates gets (0 where the system
// has no such numbers).
UserId EffectiveUser();
GroupId EffectiveGroup();

struct LocalDate {
  int day = 1;    // 1 to 31
  int month = 1;  // 1 to 12
  int year = 1970;  // in full
};
LocalDate CurrentLocalDate();
// The local date and time, "2026-12-20 04:30:01".
std::string LocalTimestamp();
// The local date of a time() value, "2026-12-19".
std::string LocalDateText(int64_t seconds);

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_PROCESS_H_
