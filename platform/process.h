// The process and its surroundings: the signals that end a run (held back
// while the swap runs), the standard descriptors, and the local date and
// time.
#ifndef QUILLCOUNT_PLATFORM_PROCESS_H_
#define QUILLCOUNT_PLATFORM_PROCESS_H_

#include <cstdint>
#include <string>

namespace qc {

// Holds back SIGINT, SIGTERM, SIGHUP and SIGQUIT until ReleaseSignals, which
// writes out the screen first: a signal held back may end the process as it
// is let through.
void HoldSignals();
void ReleaseSignals();
void IgnoreBrokenPipe();
// Sends SIGINT, SIGTERM, SIGHUP and SIGQUIT, each that the process does not
// ignore, to `handler` once: the signal's default action is back in force
// (and the signal not blocked) as it runs, so that the handler ends the
// process by raising the signal again. `handler` must be async-signal-safe.
void CatchEndingSignals(void (*handler)(int));
// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no
// file of the run can get one of them and receive screen text.
void EnsureStandardDescriptors();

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
