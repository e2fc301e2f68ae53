// Day numbers: an approximate count of days from day 0 of year 00, years of
// 365.25 days and months of 30.56 days, reduced to 16 bits.
#ifndef QUILLCOUNT_ASSESS_DAY_NUMBER_H_
#define QUILLCOUNT_ASSESS_DAY_NUMBER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/process.h"
#include "userbase/records.h"

namespace qc {

// The formula before reduction, for any year (two digits or in full).
int32_t DayNumberWide(int32_t day, int32_t month, int32_t year);
// The formula reduced to signed 16 bits.
int16_t DayNumber(int16_t day, int16_t month, int16_t year);

struct DateParts {
  int16_t day = 0;
  int16_t month = 0;
  int16_t year = 0;  // two digits in normal use
};
// Reads MM-DD-YY at the fixed positions 0, 3 and 6 of a lastDate text.
DateParts ParseLastDate(const std::string& text);
// The same for the `size` bytes at `text`.
DateParts ParseLastDate(const char* text, size_t size);
// The record's lastDate read where it lies: ParseLastDate(LastDateText(user))
// without making the text.
DateParts LastCallDate(const UserRecord& user);

// The run's current date: the 16-bit day number and the date itself, which
// the idle rule needs to place two-digit years in their century, and that
// date's day number before reduction, which every user's idle rule compares
// with (all three as ComputeToday makes them).
struct Today {
  int16_t dayNumber = 0;
  LocalDate date;
  int32_t wideDayNumber = 0;
};
Today ComputeToday(const LocalDate& date);

// Days from the last call to today. A two-digit year above the current one
// is in the previous century; the difference is taken between the full
// dates, in 32 bits.
int32_t DaysSinceLastCall(const DateParts& lastCall, const Today& today);
// DaysSinceLastCall(LastCallDate(user), today), the usual dates counted
// once for each today and then looked up.
int32_t DaysSinceLastCallOf(const UserRecord& user, const Today& today);

}  // namespace qc

#endif  // QUILLCOUNT_ASSESS_DAY_NUMBER_H_
