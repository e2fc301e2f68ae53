#include "report/format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <climits>
#include <cstring>

namespace qc {

namespace {

// "00" to "99".
struct DigitPairs {
  char of[200];
  DigitPairs() {
    for (int i = 0; i < 100; ++i) {
      of[2 * i] = static_cast<char>('0' + i / 10);
      of[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
const DigitPairs kPairs;

// Writes the digits of `value` so that they end just before `end`, two at a
// time; gives where they begin.
template <typename Unsigned>
char* DigitsBefore(char* end, Unsigned value) {
  while (value >= 100) {
    end -= 2;
    memcpy(end, kPairs.of + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    end -= 2;
    memcpy(end, kPairs.of + 2 * value, 2);
    return end;
  }
  *--end = static_cast<char>('0' + value);
  return end;
}

// Where a field is made: its text ends at kFieldEnd, blanks stand before
// it, so that a field right-aligned in a width of up to 16 is the 16 bytes
// ending kFieldEnd - shown + 16, copied at once.
constexpr size_t kFieldEnd = 40;
struct Scratch {
  char bytes[kFieldEnd + 16];
  Scratch() { memset(bytes, ' ', sizeof bytes); }
};

// The field [begin, end) of `scratch`, right-aligned in `width`, at `to`.
char* PutRight(char* to, const Scratch& scratch, const char* begin, size_t width) {
  const char* const end = scratch.bytes + kFieldEnd;
  const size_t length = static_cast<size_t>(end - begin);
  const size_t shown = length < width ? width : length;
  if (shown <= 16) {
    memcpy(to, end - shown, 16);
  } else {
    if (length < width) {
      memset(to, ' ', width - length);
      to += width - length;
    }
    memcpy(to, begin, length);
    return to + length;
  }
  return to + shown;
}

// %*.2f through printf, for values whose hundredths do not fit 64 bits.
char* PutFixed2Printf(char* to, double wide, size_t width) {
  // At most 39 digits, a sign, a point and two decimals.
  int n = snprintf(to, width + 48, "%*.2f", static_cast<int>(width), wide);
  return n > 0 ? to + n : to;
}

// The hundredths of `magnitude` (not negative), rounded to the nearest
// integer, a half to the even one (exact: the fraction of a double below
// 2^52 is the difference of two doubles).
template <typename Unsigned>
Unsigned RoundHundredths(double magnitude) {
  Unsigned rounded = static_cast<Unsigned>(magnitude);
  const double fraction = magnitude - static_cast<double>(rounded);
  if (fraction > 0.5 || (fraction == 0.5 && (rounded & 1) != 0)) ++rounded;
  return rounded;
}

template <typename Unsigned>
char* Fixed2Digits(char* end, Unsigned rounded) {
  end -= 2;
  memcpy(end, kPairs.of + 2 * (rounded % 100), 2);
  *--end = '.';
  return DigitsBefore(end, static_cast<Unsigned>(rounded / 100));
}

}  // namespace

char* PutInt(char* to, long value, size_t width) {
  if (value >= 0 && value < 100000 && width <= 8) {
    // Every level of a line: at most five digits, right-aligned in eight
    // bytes made on the stack and copied at once.
    char field[16];
    memset(field, ' ', sizeof field);
    const char* const begin = DigitsBefore(field + 8, static_cast<uint32_t>(value));
    const size_t length = static_cast<size_t>(field + 8 - begin);
    const size_t shown = length < width ? width : length;
    memcpy(to, field + 8 - shown, 8);
    return to + shown;
  }
  Scratch scratch;
  unsigned long magnitude = static_cast<unsigned long>(value);
  if (value < 0) magnitude = 0ul - magnitude;
  char* begin = magnitude <= UINT32_MAX
                    ? DigitsBefore(scratch.bytes + kFieldEnd, static_cast<uint32_t>(magnitude))
                    : DigitsBefore(scratch.bytes + kFieldEnd, magnitude);
  if (value < 0) *--begin = '-';
  return PutRight(to, scratch, begin, width);
}

char* PutFixed2(char* to, float value, size_t width) {
  const double wide = static_cast<double>(value);
  // A float's 24-bit significand times 100 (5 significant bits) is exact in
  // a double, so rounding the product to an integer rounds the exact value
  // of the float to two decimals, as printf does.
  const double magnitude = std::fabs(wide * 100.0);
  if (!(magnitude < 1e15)) return PutFixed2Printf(to, wide, width);  // NaN too
  Scratch scratch;
  char* const end = scratch.bytes + kFieldEnd;
  char* begin = magnitude < 4294967295.0 ? Fixed2Digits(end, RoundHundredths<uint32_t>(magnitude))
                                         : Fixed2Digits(end, RoundHundredths<uint64_t>(magnitude));
  if (std::signbit(wide)) *--begin = '-';
  return PutRight(to, scratch, begin, width);
}

namespace {

// The text of each usual ratio met, by its hundredths: the ratios of a user
// base cluster (most users have about as many calls as messages).
constexpr uint32_t kRatioSlots = 4096;
struct RatioSlot {
  uint32_t hundredths = UINT32_MAX;  // none: no usual ratio has as many
  uint32_t length = 0;
  char text[16];
};
RatioSlot g_ratios[kRatioSlots];

__attribute__((noinline)) void MakeRatioSlot(RatioSlot& slot, uint32_t rounded) {
  char field[32];
  memset(field, ' ', sizeof field);
  char* const end = field + 16;
  const char* const begin = Fixed2Digits(end, rounded);
  const size_t length = static_cast<size_t>(end - begin);
  slot.length = static_cast<uint32_t>(length < 7 ? 7 : length);
  memcpy(slot.text, end - slot.length, 16);
  slot.hundredths = rounded;
}

}  // namespace

FieldText RatioText(float ratio) {
  FieldText text;
  const double wide = static_cast<double>(ratio);
  const double magnitude = wide * 100.0;
  // The usual ratio: not negative, at most 99999.99 once rounded, so at
  // most eight bytes, made on the stack and copied at once. Any other
  // (negative, -0.0, NaN, large) goes through PutFixed2.
  if (!(magnitude < 9999999.5) || std::signbit(wide)) {
    text.length = static_cast<size_t>(PutFixed2(text.bytes, ratio, 7) - text.bytes);
    return text;
  }
  const uint32_t rounded = RoundHundredths<uint32_t>(magnitude);
  RatioSlot& slot = g_ratios[rounded % kRatioSlots];
  if (slot.hundredths != rounded) MakeRatioSlot(slot, rounded);
  memcpy(text.bytes, slot.text, 16);
  text.length = slot.length;
  return text;
}

namespace {

// "%5d" of every level met, made once: a user base holds few levels.
struct LevelSlot {
  int32_t level = INT32_MIN;  // none
  uint32_t length = 0;
  char text[8];
};
LevelSlot g_levels[256];

__attribute__((noinline)) void MakeLevelSlot(LevelSlot& slot, int16_t level) {
  char text[32];
  memset(text, ' ', sizeof text);
  slot.length = static_cast<uint32_t>(PutInt(text, level, 5) - text);  // at most 6 bytes
  memcpy(slot.text, text, sizeof slot.text);
  slot.level = level;
}

}  // namespace

char* PutLevel(char* to, int16_t level) {
  LevelSlot& slot = g_levels[static_cast<uint8_t>(level)];
  if (slot.level != level) MakeLevelSlot(slot, level);
  memcpy(to, slot.text, sizeof slot.text);
  return to + slot.length;
}

}  // namespace qc
