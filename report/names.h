#ifndef QUILLCOUNT_REPORT_NAMES_H_
#define QUILLCOUNT_REPORT_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "userbase/records.h"

namespace qc {

// A user name as it may be shown: every byte 0x01-0x1F and 0x7F becomes
// '?', so that a caller-chosen name cannot carry escape sequences or control
// codes into a bulletin, the log or the console. Bytes 0x80-0xFF stay.
std::string PrintableName(const std::string& name);
// The same, changing a name nobody else holds in place.
std::string PrintableName(std::string&& name);

// The most bytes a shown name holds: a record's name has at most 35.
constexpr size_t kShownNameCapacity = 35;
// Bytes of a ShownName's `padded`: its name, then blanks to the end.
constexpr size_t kShownNamePadded = 48;

// One user's printable name, made once and copied into every line: a name
// column of any width up to kShownNamePadded is one fixed-size copy of
// `padded`, advanced by the wider of the width and `length`.
struct ShownName {
  char padded[kShownNamePadded];
  size_t length = 0;
  bool ascii = true;  // no byte at or above 0x80: the console shows the bytes themselves
};

// The printable form of a record's name (NameText).
void ShowName(ShownName& shown, const UserRecord& user);
// The same for a text, which ends at its first zero byte as with %s, cut to
// kShownNameCapacity.
ShownName ShowName(const std::string& name);

// `name` in a column of `width` (at most kShownNamePadded) at `to`, as
// "%-*s" writes it; writes kShownNamePadded bytes there, gives the end of
// the column.
inline char* PutNameColumn(char* to, const ShownName& name, size_t width) {
  __builtin_memcpy(to, name.padded, kShownNamePadded);
  return to + (name.length > width ? name.length : width);
}

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_NAMES_H_
