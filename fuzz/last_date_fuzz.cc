// The lastDate text of a user record and the idle rule's day difference.
//
// Input: two bytes choose the current date (any day of the years 1980 to
// 2235), the rest is the record's lastDate field (length byte first) and,
// whole, a text of any length. Besides what the sanitizers catch:
// - only the first eight characters of a text count;
// - the usual MM-DD-YY reads as its digits, the same way the general
//   reading does;
// - for a well-formed date of the current century the difference is the
//   16-bit difference of the two day numbers (when it is within 16 bits);
//   for one of the previous century, the difference of the full dates.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assess/day_number.h"
#include "userbase/records.h"

namespace {

void Expect(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "last date: %s\n", what);
    abort();
  }
}

bool Same(const qc::DateParts& a, const qc::DateParts& b) {
  return a.day == b.day && a.month == b.month && a.year == b.year;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void CheckText(const std::string& text, const qc::Today& today) {
  const qc::DateParts parts = qc::ParseLastDate(text);
  if (text.size() >= 8) {
    Expect(Same(parts, qc::ParseLastDate(text.substr(0, 8) + "-9")),
           "a character after the eighth changed the date");
  }
  qc::DaysSinceLastCall(parts, today);  // any date at all: no overflow, no crash

  const bool wellFormed = text.size() >= 8 && IsDigit(text[0]) && IsDigit(text[1]) &&
                          text[2] == '-' && IsDigit(text[3]) && IsDigit(text[4]) &&
                          text[5] == '-' && IsDigit(text[6]) && IsDigit(text[7]);
  if (!wellFormed) return;
  const int month = (text[0] - '0') * 10 + (text[1] - '0');
  const int day = (text[3] - '0') * 10 + (text[4] - '0');
  const int year = (text[6] - '0') * 10 + (text[7] - '0');
  Expect(parts.month == month && parts.day == day && parts.year == year, "MM-DD-YY");
  if (month < 1 || month > 12 || day < 1 || day > 31) return;

  const int32_t days = qc::DaysSinceLastCall(parts, today);
  const int currentYear = today.date.year;
  const int shortYear = currentYear % 100;
  if (year <= shortYear) {
    const int32_t wide = qc::DayNumberWide(today.date.day, today.date.month, currentYear) -
                         qc::DayNumberWide(day, month, currentYear - shortYear + year);
    Expect(days == wide, "a date of this century");
    const int16_t narrow = static_cast<int16_t>(static_cast<uint16_t>(
        static_cast<uint16_t>(today.dayNumber) -
        static_cast<uint16_t>(qc::DayNumber(static_cast<int16_t>(day), static_cast<int16_t>(month),
                                            static_cast<int16_t>(year)))));
    if (wide >= -32768 && wide <= 32767) Expect(days == narrow, "the 16-bit difference");
  } else {
    const int32_t wide = qc::DayNumberWide(today.date.day, today.date.month, currentYear) -
                         qc::DayNumberWide(day, month, currentYear - shortYear - 100 + year);
    Expect(days == wide, "a date of the previous century");
    Expect(days > 0, "a date of the previous century lies in the past");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The current date: day 0 to 65535 after 1 January 1980, roughly.
  const unsigned offset = data[0] | (data[1] << 8);
  qc::LocalDate date;
  date.year = 1980 + static_cast<int>(offset / 256);
  date.month = 1 + static_cast<int>(offset % 12);
  date.day = 1 + static_cast<int>((offset / 12) % 28);
  const qc::Today today = qc::ComputeToday(date);

  // The record field: length byte and eight characters, cut as the record cuts it.
  qc::UserRecord user;
  memset(user.bytes, 0, sizeof user.bytes);
  const size_t field = size - 2 < qc::kLastDateFieldSize ? size - 2 : qc::kLastDateFieldSize;
  memcpy(user.bytes + qc::kLastDateOffset, data + 2, field);
  const std::string fromRecord = qc::LastDateText(user);
  Expect(fromRecord.size() <= qc::kLastDateCapacity, "lastDate longer than its field");
  Expect(fromRecord.find('\0') == std::string::npos, "lastDate holds a zero byte");
  CheckText(fromRecord, today);
  CheckText(std::string(reinterpret_cast<const char*>(data + 2), size - 2), today);
  return 0;
}
