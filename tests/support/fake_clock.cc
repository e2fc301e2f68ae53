// Loaded before the C library into a run of the built binary (LD_PRELOAD):
// time(2) some whole days ahead of the machine's clock, as many as
// QUILLCOUNT_TEST_DAYS_AHEAD says, so that a test can run a week of nights
// in a few seconds. The run reads the date and time through time() alone.
#include <stdlib.h>
#include <time.h>

extern "C" time_t time(time_t* out) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const char* days = getenv("QUILLCOUNT_TEST_DAYS_AHEAD");
  const time_t when = now.tv_sec + (days ? static_cast<time_t>(atol(days)) * 86400 : 0);
  if (out) *out = when;
  return when;
}
