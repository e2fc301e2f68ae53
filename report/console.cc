#include "report/console.h"

#include <cstring>

#include "platform/screen.h"
#include "report/cp437.h"

namespace qc {
namespace {

// PC colours 0-7 in ANSI order (blue and red swapped).
const int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void SendColour(const std::string& sgr) { ConsoleColour(sgr.data(), sgr.size()); }

}  // namespace

void ConsoleClear() { ConsoleClearScreen(); }

void ConsoleSetColour(int colour) {
  if (!ConsoleRuleInForce().colour) return;
  // Sent before every user's line: made on the stack.
  const int c = colour & 0x0F;
  char seq[8] = {'\x1b', '[', '2', '2', ';', '3', '0', 'm'};
  seq[6] = static_cast<char>('0' + kAnsiColour[c & 7]);
  if (c & 8) {
    seq[2] = '1';  // "\x1b[1;3Nm"
    memmove(seq + 3, seq + 4, 4);
    ConsoleColour(seq, 7);
    return;
  }
  ConsoleColour(seq, 8);
}

void ConsoleSetAttribute(int attribute) {
  if (attribute == 0x07) {
    ConsoleNormalColours();  // the PC's normal attribute: the terminal's own colours
    return;
  }
  if (!ConsoleRuleInForce().colour) return;
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x07;
  std::string seq = "\x1b[0;";
  if (fg & 8) seq += "1;";
  seq += "3";
  seq += static_cast<char>('0' + kAnsiColour[fg & 7]);
  seq += ";4";
  seq += static_cast<char>('0' + kAnsiColour[bg]);
  seq += 'm';
  SendColour(seq);
}

void ConsoleWrite(const std::string& cp437) { ConsoleWrite(cp437.data(), cp437.size()); }

void ConsoleWrite(const char* cp437, size_t size) {
  if (char* room = ConsoleReserve(kUtf8BytesPerGlyph * size)) {
    ConsoleCommit(ConvertToUtf8(room, cp437, size));
    return;
  }
  ConsoleWriteBytes(Cp437ToUtf8(std::string(cp437, size)));
}

}  // namespace qc
