#include "assess/day_number.h"

#include <cstring>
#include <limits>

#include "userbase/records.h"
#include "userbase/short_string.h"

namespace qc {

int32_t DayNumberWide(int32_t day, int32_t month, int32_t year) {
  int32_t adj = 0;
  if (month < 3) adj = (year % 4 == 0) ? 2 : 1;
  double s = static_cast<double>(year) * 365.25;
  s = s + static_cast<double>(month) * 30.56;
  s = s + static_cast<double>(day);
  s = s + static_cast<double>(adj);
  int64_t n = static_cast<int64_t>(s);  // truncates toward zero
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n)));
}

int16_t DayNumber(int16_t day, int16_t month, int16_t year) {
  int32_t n = DayNumberWide(day, month, year);
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(n) & 0xFFFFu));
}

namespace {

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The number at `text`: white space, an optional sign, digits; modulo 65536.
int16_t FieldNumber(const char* text) {
  while (IsCSpace(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(*text - '0'));
  }
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

// A month or day field starting at `start`: leading '-' skipped, the field
// cut at the next '-' in the working copy. 0 when nothing but '-' is left.
int16_t CutField(char* buffer, size_t start) {
  char* field = buffer + start;
  while (*field == '-') ++field;
  if (*field == '\0') return 0;
  char* end = field;
  while (*end != '\0' && *end != '-') ++end;
  if (*end == '-') *end = '\0';
  return FieldNumber(field);
}

}  // namespace

namespace {

int16_t TwoDigits(const char* text) { return static_cast<int16_t>((text[0] - '0') * 10 + (text[1] - '0')); }

// Eight bytes as one word, as a load of them gives it on this machine.
constexpr uint64_t Pattern(const char (&bytes)[9]) {
  uint64_t word = 0;
  for (int i = 0; i < 8; ++i) {
    const int shift = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 8 * i : 56 - 8 * i;
    word |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[i])) << shift;
  }
  return word;
}

// The usual MM-DD-YY, eight bytes at `t`, read the same as by the fields
// below, only faster: all eight bytes looked at at once. Each byte minus
// its '0' or '-' must be 0 at the dashes and 0 to 9 at the digits.
inline bool IsUsualDate(const char* t) {
  constexpr uint64_t kZeros = Pattern("00-00-00");
  constexpr uint64_t kHighNibbles = Pattern("\xF0\xF0\xFF\xF0\xF0\xFF\xF0\xF0");
  constexpr uint64_t kSixes = Pattern("\x06\x06\x00\x06\x06\x00\x06\x06");
  constexpr uint64_t kTens = Pattern("\x10\x10\x00\x10\x10\x00\x10\x10");
  uint64_t word;
  std::memcpy(&word, t, sizeof word);
  const uint64_t offsets = word ^ kZeros;  // '0'-'9' are 0x30-0x39: the xor is the digit
  if ((offsets & kHighNibbles) != 0) return false;
  return ((offsets + kSixes) & kTens) == 0;  // each byte 0x00-0x0F: no carry between bytes
}

DateParts UsualDate(const char* t) {
  DateParts parts;
  parts.month = TwoDigits(t);
  parts.day = TwoDigits(t + 3);
  parts.year = TwoDigits(t + 6);
  return parts;
}

}  // namespace

DateParts ParseLastDate(const std::string& text) { return ParseLastDate(text.data(), text.size()); }

DateParts ParseLastDate(const char* text, size_t size) {
  if (size == kLastDateCapacity && IsUsualDate(text)) return UsualDate(text);
  // A fresh zero-filled copy for every text: a field that starts beyond the
  // end of the text reads zero bytes.
  char buffer[kLastDateCapacity + 1];
  std::memset(buffer, 0, sizeof buffer);
  std::memcpy(buffer, text, size < kLastDateCapacity ? size : kLastDateCapacity);
  DateParts parts;
  parts.month = CutField(buffer, 0);
  parts.day = CutField(buffer, 3);
  parts.year = FieldNumber(buffer + 6);  // a '-' here is the sign
  return parts;
}

DateParts LastCallDate(const UserRecord& user) {
  const uint8_t* const field = user.bytes + kLastDateOffset;
  const char* const text = reinterpret_cast<const char*>(field + 1);
  // A length byte of 8 or more keeps all eight characters, and the usual
  // date holds no zero byte that would cut it.
  if (field[0] >= kLastDateCapacity && IsUsualDate(text)) return UsualDate(text);
  return ParseLastDate(text, ShortStringLength(field, kLastDateFieldSize, kLastDateCapacity));
}

Today ComputeToday(const LocalDate& date) {
  Today today;
  today.date = date;
  today.dayNumber = DayNumber(static_cast<int16_t>(date.day), static_cast<int16_t>(date.month),
                              static_cast<int16_t>(date.year % 100));
  today.wideDayNumber = DayNumberWide(date.day, date.month, date.year);
  return today;
}

int32_t DaysSinceLastCall(const DateParts& lastCall, const Today& today) {
  const int32_t currentYear = today.date.year;
  const int32_t shortYear = currentYear % 100;
  const int32_t century = currentYear - shortYear;
  // A two-digit year above the current one belongs to the previous century.
  int32_t lastYear = century + lastCall.year;
  if (lastCall.year > shortYear) lastYear -= 100;
  int64_t difference =
      static_cast<int64_t>(today.wideDayNumber) -
      static_cast<int64_t>(DayNumberWide(lastCall.day, lastCall.month, lastYear));
  if (difference > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (difference < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(difference);
}

namespace {

// The days since each usual last-call text (the eight bytes as one word),
// for the day they were counted from: a user base holds a few hundred
// different dates, and the count goes through doubles. A slot whose key is
// no usual date (all 0xFF) holds nothing.
constexpr int kDaySlotBits = 12;
struct DayCache {
  int32_t wideDayNumber = 0;
  int32_t year = -1;  // no day yet
  uint64_t keys[1 << kDaySlotBits];
  int32_t days[1 << kDaySlotBits];
};
DayCache g_days;

}  // namespace

int32_t DaysSinceLastCallOf(const UserRecord& user, const Today& today) {
  const uint8_t* const field = user.bytes + kLastDateOffset;
  const char* const text = reinterpret_cast<const char*>(field + 1);
  if (field[0] < kLastDateCapacity) return DaysSinceLastCall(LastCallDate(user), today);
  DayCache& cache = g_days;
  if (cache.year != today.date.year || cache.wideDayNumber != today.wideDayNumber) {
    memset(cache.keys, 0xFF, sizeof cache.keys);
    cache.year = today.date.year;
    cache.wideDayNumber = today.wideDayNumber;
  }
  uint64_t word;
  std::memcpy(&word, text, sizeof word);
  const size_t slot = static_cast<size_t>((word * 0x9E3779B97F4A7C15ull) >> (64 - kDaySlotBits));
  if (cache.keys[slot] == word) return cache.days[slot];
  if (!IsUsualDate(text)) return DaysSinceLastCall(LastCallDate(user), today);
  const int32_t days = DaysSinceLastCall(UsualDate(text), today);
  cache.keys[slot] = word;
  cache.days[slot] = days;
  return days;
}

}  // namespace qc
