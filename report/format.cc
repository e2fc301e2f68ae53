#include "report/format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace qc {

namespace {

char* PutBlanks(char* to, size_t count) {
  for (char* end = to + count; to < end; ++to) *to = ' ';
  return to;
}

// Writes the digits of `value` so that they end just before `end`; gives
// where they begin.
char* DigitsBefore(char* end, unsigned long long value) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

// `length` bytes at `text`, right-aligned in `width`.
char* PutRight(char* to, const char* text, size_t length, size_t width) {
  if (length < width) to = PutBlanks(to, width - length);
  for (const char* end = text + length; text < end; ++text) *to++ = *text;  // a few digits
  return to;
}

}  // namespace

char* PutInt(char* to, long value, size_t width) {
  char text[24];
  char* end = text + sizeof text;
  unsigned long long magnitude = static_cast<unsigned long long>(value);
  if (value < 0) magnitude = 0ull - magnitude;
  char* begin = DigitsBefore(end, magnitude);
  if (value < 0) *--begin = '-';
  return PutRight(to, begin, static_cast<size_t>(end - begin), width);
}

char* PutFixed2(char* to, float value, size_t width) {
  const double wide = static_cast<double>(value);
  // A float's 24-bit significand times 100 (5 significant bits) is exact in
  // a double, so rounding the product to an integer rounds the exact value
  // of the float to two decimals, as printf does.
  const double hundredths = wide * 100.0;
  if (!std::isfinite(wide) || std::fabs(hundredths) >= 1e15) {
    // At most 39 digits, a sign, a point and two decimals.
    int n = snprintf(to, width + 48, "%*.2f", static_cast<int>(width), wide);
    return n > 0 ? to + n : to;
  }
  // To the nearest integer, a half to the even one (exact: the fraction of
  // a double below 2^52 is the difference of two doubles).
  const double magnitude = std::fabs(hundredths);
  unsigned long long rounded = static_cast<unsigned long long>(static_cast<long long>(magnitude));
  const double fraction = magnitude - static_cast<double>(rounded);
  if (fraction > 0.5 || (fraction == 0.5 && (rounded & 1) != 0)) ++rounded;
  char text[32];
  char* end = text + sizeof text;
  char* begin = end;
  *--begin = static_cast<char>('0' + rounded % 10);
  *--begin = static_cast<char>('0' + rounded % 100 / 10);
  *--begin = '.';
  begin = DigitsBefore(begin, rounded / 100);
  if (std::signbit(wide)) *--begin = '-';
  return PutRight(to, begin, static_cast<size_t>(end - begin), width);
}

void AppendLeft(std::string& out, const std::string& text, size_t width) {
  size_t length = std::strlen(text.c_str());
  out.append(text.data(), length);
  if (length < width) out.append(width - length, ' ');
}

void AppendInt(std::string& out, long value, size_t width) {
  char text[64];
  const size_t n = static_cast<size_t>(PutInt(text, value, 0) - text);
  if (n < width) out.append(width - n, ' ');
  out.append(text, n);
}

void AppendFixed2(std::string& out, float value, size_t width) {
  char text[64];
  const size_t n = static_cast<size_t>(PutFixed2(text, value, 0) - text);
  if (n < width) out.append(width - n, ' ');
  out.append(text, n);
}

}  // namespace qc
