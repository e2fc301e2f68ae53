// The two screen channels: standard output (text mode, the banner and the
// messages) and the console channel, standard error. Both are buffered;
// whichever is written flushes the other first, so that the two show in the
// order in which they were written. What the console shows (glyphs,
// colours) is made in report/console.h; here its bytes only travel.
#ifndef QUILLCOUNT_PLATFORM_SCREEN_H_
#define QUILLCOUNT_PLATFORM_SCREEN_H_

#include <cstddef>
#include <string>

namespace qc {

// Standard output, text mode. Failures are ignored: the run's outcome never
// depends on whether anybody reads it.
void StdoutWrite(const std::string& text);
// Standard output as it is, line feeds left alone: for text that other
// programs read, such as the --version lines.
void StdoutWriteUntranslated(const std::string& text);
void StdoutFlush();
// Writes out whatever either channel still holds.
void FlushScreen();

// Whether the console channel is a terminal (colours and clearing are sent
// only to one).
bool ConsoleIsTerminal();
// Bytes for the console channel, as they are.
void ConsoleWriteBytes(const char* bytes, size_t size);
void ConsoleWriteBytes(const std::string& bytes);
// Room for `size` bytes at the end of the console's buffer, to be filled and
// then kept with ConsoleCommit; null when the console is captured or `size`
// would not fit even in an empty buffer (then use ConsoleWriteBytes).
char* ConsoleReserve(size_t size);
void ConsoleCommit(size_t used);

// Tests: capture both channels in memory instead of fds 1 and 2, and say
// whether the console counts as a terminal.
void CaptureScreen(std::string* stdoutSink, std::string* consoleSink, bool consoleIsTerminal);
void ReleaseScreen();

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_SCREEN_H_
