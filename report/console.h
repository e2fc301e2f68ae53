// What the console channel shows: code page 437 text as UTF-8, the PC's
// colours and text attributes as ANSI sequences, and clearing; colours and
// clearing only as the terminal rule of platform/screen.h allows.
#ifndef QUILLCOUNT_REPORT_CONSOLE_H_
#define QUILLCOUNT_REPORT_CONSOLE_H_

#include <cstddef>
#include <string>

namespace qc {

void ConsoleClear();
void ConsoleSetColour(int colour);        // PC colour 0-15, foreground only
void ConsoleSetAttribute(int attribute);  // PC text attribute, e.g. 0x1F, 0x07
void ConsoleWrite(const std::string& cp437);
void ConsoleWrite(const char* cp437, size_t size);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_CONSOLE_H_
