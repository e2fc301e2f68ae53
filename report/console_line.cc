#include "report/console_line.h"

#include <cstring>

#include "platform/screen.h"
#include "report/console.h"
#include "report/cp437.h"

namespace qc {

namespace {

// The most bytes a line takes while it is made: every glyph of the longest
// name three bytes wide, the fixed-size copies running past the end.
constexpr size_t kLineRoom = 256;
static_assert(kLineRoom >= 13 + kUtf8BytesPerGlyph * kShownNameCapacity + kShownNamePadded + 12 +
                               16 + 11 + 16,
              "room for the longest line");

// Writes the line at `to`, the name as UTF-8 when `utf8` (always a whole
// glyph per byte, padded by its count of code page 437 bytes), else as its
// bytes; gives the end.
char* PutUserLine(char* to, const ShownName& name, int16_t levelBefore, const FieldText& ratio,
                  bool utf8) {
  // "\n\r  > User : %-30s - Niveau : %5d - Ratio : %7.2f"
  memcpy(to, "\n\r  > User : ", 13);
  to += 13;
  if (name.ascii || !utf8) {
    to = PutNameColumn(to, name, kConsoleNameWidth);
  } else {
    to += ConvertToUtf8Within(to, name.padded, name.length, kShownNamePadded);
    memset(to, ' ', kConsoleNameWidth);
    if (name.length < kConsoleNameWidth) to += kConsoleNameWidth - name.length;
  }
  memcpy(to, " - Niveau : ", 12);
  to = PutLevel(to + 12, levelBefore);
  memcpy(to, " - Ratio : ", 11);
  return PutField(to + 11, ratio);
}

}  // namespace

std::string UserLineText(const std::string& name, int16_t levelBefore, float ratio) {
  char line[kLineRoom];
  char* end = PutUserLine(line, ShowName(name), levelBefore, RatioText(ratio), false);
  return std::string(line, static_cast<size_t>(end - line));
}

void ShowUserLine(int16_t& userLineColour, const ShownName& name, int16_t levelBefore,
                  const FieldText& ratio) {
  userLineColour = (userLineColour == 3) ? 2 : 3;
  ConsoleSetColour(userLineColour);
  char* room = ConsoleReserve(kLineRoom);
  char line[kLineRoom];
  char* const to = room ? room : line;
  const size_t size = static_cast<size_t>(PutUserLine(to, name, levelBefore, ratio, true) - to);
  if (room) {
    ConsoleCommit(size);
  } else {
    ConsoleWriteBytes(line, size);
  }
}

}  // namespace qc
