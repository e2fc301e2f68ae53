// The local date and time (platform/process.h): the C library's, the same
// on every platform.
#include "platform/process.h"

#include <time.h>

namespace qc {

// Converts the clock's time, or given seconds since the epoch, to local time through localtime_r,
// whose result lands in the caller's own struct.
LocalDate CurrentLocalDate() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  LocalDate date;
  date.day = local.tm_mday;
  // tm_mon counts from 0 and tm_year from 1900: 0 and 125 give month 1 of 2025.
  date.month = local.tm_mon + 1;
  date.year = local.tm_year + 1900;
  return date;
}

std::string LocalTimestamp() {
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char text[32];
  // A four-digit year takes 19 characters, which fits.
  const size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length);
}

std::string LocalDateText(int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  struct tm local;
  localtime_r(&when, &local);
  char text[32];
  const size_t length = strftime(text, sizeof text, "%Y-%m-%d", &local);
  return std::string(text, length);
}

}  // namespace qc
