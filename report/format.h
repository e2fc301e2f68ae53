// Fixed-width fields as printf's %-Ns, %Nd and %N.2f write them, without
// going through printf: the console line, the log line and the bulletin row
// of every user are made of them, a million times over in a large user base.
#ifndef QUILLCOUNT_REPORT_FORMAT_H_
#define QUILLCOUNT_REPORT_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace qc {

// %Nd and %N.2f written at `to`, giving the end of what was written; PutInt
// needs room for width + 21 bytes, PutFixed2 for width + 48. PutFixed2 takes
// a float widened to double, rounded to two decimals as printf rounds (to
// nearest, ties to even), a minus sign for any negative value (also
// "-0.00"), blanks in front up to `width`.
char* PutInt(char* to, long value, size_t width);
// PutInt(to, level, 5), writing eight bytes at `to`.
char* PutLevel(char* to, int16_t level);
char* PutFixed2(char* to, float value, size_t width);

// A field formatted once and copied into more than one line.
constexpr size_t kFieldTextRoom = 64;
struct FieldText {
  char bytes[kFieldTextRoom];
  size_t length = 0;
};
// "%7.2f": a ratio as the console line and the log show it.
FieldText RatioText(float ratio);
// Copies the field to `to`, which has room for 16 bytes or its length if
// longer; gives the end of the field.
inline char* PutField(char* to, const FieldText& field) {
  if (field.length <= 16) {
    memcpy(to, field.bytes, 16);  // one fixed-size copy: nearly every field is short
  } else {
    memcpy(to, field.bytes, field.length);
  }
  return to + field.length;
}

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_FORMAT_H_
