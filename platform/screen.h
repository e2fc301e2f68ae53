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

// Whether the console channel is a terminal.
bool ConsoleIsTerminal();

// The terminal rule. Escape sequences go to the console only when it is a
// terminal and TERM is not "dumb"; colour sequences besides need NO_COLOR
// unset or empty (clearing the screen is no colour). Whenever colour was
// sent, the terminal's normal colours are restored before the process ends:
// RestoreTerminal on the way out of the run, and, from the first colour
// sent, a handler of SIGINT, SIGTERM, SIGHUP and SIGQUIT that writes the
// reset and lets the signal end the process as it would have. While the
// screen is captured the console counts as a full terminal, whatever the
// environment says.
struct ConsoleRule {
  bool escapes = false;
  bool colour = false;
};
// `term` and `noColor` as getenv gives them (null when unset).
ConsoleRule ConsoleRuleFor(bool isTerminal, const char* term, const char* noColor);
// This process's rule, asked once.
ConsoleRule ConsoleRuleInForce();
// Clears the screen and homes the cursor, when escapes may be sent.
void ConsoleClearScreen();
// Sends `sgr`, a sequence that sets colours, when colour may be sent.
void ConsoleColour(const char* sgr, size_t size);
// Back to the terminal's own colours ("\x1b[0m") when a colour is in force.
void ConsoleNormalColours();
// Every way out of the run ends here: normal colours, both channels
// written out.
void RestoreTerminal();
// Bytes for the console channel, as they are. They go out in whole 64 KiB
// blocks (a pipe on standard error is enlarged to hold 1 MiB), the rest when
// standard output is written or FlushScreen is called.
void ConsoleWriteBytes(const char* bytes, size_t size);
void ConsoleWriteBytes(const std::string& bytes);
// Room for `size` bytes at the end of the console's buffer, to be filled and
// then kept with ConsoleCommit; null when the console is captured or `size`
// is more than 4096 (then use ConsoleWriteBytes).
char* ConsoleReserve(size_t size);
void ConsoleCommit(size_t used);
// Whether the next byte of the console channel starts a line: the last text
// written to it, and to either channel (they may be one file), ended in a
// line feed, or none was written.
bool ScreenAtLineStart();

// Tests: capture both channels in memory instead of fds 1 and 2, and say
// whether the console counts as a terminal.
void CaptureScreen(std::string* stdoutSink, std::string* consoleSink, bool consoleIsTerminal);
void ReleaseScreen();

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_SCREEN_H_
