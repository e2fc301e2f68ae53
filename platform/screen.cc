#include "platform/screen.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include "platform/process.h"
#include "platform/screen_io.h"

namespace qc {
namespace {

constexpr size_t kBufferSize = 1 << 16;
// The console's block when standard error is a pipe: every write to a pipe
// wakes its reader, which, when the scheduler has put it on the run's
// processor, takes that processor from the run at once (at 1,000,000 users
// up to 930 involuntary context switches of the run in 64 KiB blocks, about
// one a write). Half the enlarged pipe at a time makes an eighth as many
// writes, and the reader still empties one half while the run fills the
// other.
constexpr size_t kPipeBlockSize = 1 << 19;
// The console buffer has this much room beyond its block, for a line made in
// place (ConsoleReserve) that runs past the block's end.
constexpr size_t kConsoleRoomLimit = 4096;

std::string* g_stdoutSink = nullptr;
std::string* g_consoleSink = nullptr;
bool g_consoleIsTerminal = false;
bool g_captured = false;

// The last byte of text written to each channel and to either, escape
// sequences left out (they move no column): where the next line starts.
// Zero while nothing was written.
char g_lastConsoleByte = 0;
char g_lastByte = 0;

void NoteText(const char* bytes, size_t size, bool console) {
  if (size == 0) return;
  g_lastByte = bytes[size - 1];
  if (console) g_lastConsoleByte = g_lastByte;
}

// Sends an escape sequence: the line position stays as it was.
struct KeepLinePosition {
  char console = g_lastConsoleByte;
  char any = g_lastByte;
  ~KeepLinePosition() {
    g_lastConsoleByte = console;
    g_lastByte = any;
  }
};

void WriteFd(int fd, const std::string& bytes) { WriteStandard(fd, bytes.data(), bytes.size()); }

std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string g_stdoutPending;
char g_consolePending[kPipeBlockSize + kConsoleRoomLimit];
size_t g_consoleUsed = 0;  // never more than g_consoleBlock between calls
size_t g_consoleBlock = kBufferSize;  // kPipeBlockSize once standard error is known to be a pipe

// A pipe to a slow reader holds 64 KiB by default: the run would wait on
// it every block. Enlarged once, when the first bytes go out; a pipe that
// cannot be enlarged is used as it is.
void SizeConsolePipe() {
  static bool sized = false;
  if (sized) return;
  sized = true;
  if (EnlargeConsolePipe(1 << 20)) g_consoleBlock = kPipeBlockSize;
}

void ConsoleWriteFd(const char* data, size_t count) {
  SizeConsolePipe();
  WriteStandard(2, data, count);
}

void ConsoleFlush() {
  if (g_consoleUsed == 0) return;
  ConsoleWriteFd(g_consolePending, g_consoleUsed);
  g_consoleUsed = 0;
}

// Keeps `count` more bytes at the end of the buffer; a whole block goes out
// as soon as there is one, what ran past it starts the next.
void ConsoleKeep(size_t count) {
  g_consoleUsed += count;
  if (g_consoleUsed < g_consoleBlock) return;
  SizeConsolePipe();  // the first whole block: its size may grow here
  if (g_consoleUsed < g_consoleBlock) return;
  ConsoleWriteFd(g_consolePending, g_consoleBlock);
  g_consoleUsed -= g_consoleBlock;
  memmove(g_consolePending, g_consolePending + g_consoleBlock, g_consoleUsed);
}

// Whether standard error is a terminal, and the rule that follows: asked
// once, since the colour of every user's line would cost a system call. A
// forked child asks again (its standard error is often another file, its
// environment another) and has sent no colour yet.
int g_terminal = -1;
bool g_ruleKnown = false;
ConsoleRule g_rule;

// Colour sent to the terminal at some time: what the signal handler reads.
volatile sig_atomic_t g_colourSent = 0;
// A colour set and not yet taken back by the normal colours.
bool g_colourInForce = false;

constexpr char kNormalColours[] = "\x1b[0m";

void ForgetColours() {
  g_colourSent = 0;
  g_colourInForce = false;
}

void ForgetTerminal() {
  g_terminal = -1;
  g_ruleKnown = false;
  ForgetColours();
}

// Writes the reset straight to standard error (what is still buffered is
// lost with the process anyway) and lets the signal end the process as its
// default action would.
extern "C" void RestoreColoursAndEnd(int sig) {
  if (g_colourSent) {
    WriteAndEndBySignal(sig, kNormalColours, sizeof kNormalColours - 1);
  } else {
    WriteAndEndBySignal(sig, nullptr, 0);
  }
}

}  // namespace

void StdoutWrite(const std::string& text) {
  NoteText(text.data(), text.size(), false);
  if (g_captured) {
    if (g_stdoutSink) g_stdoutSink->append(WithCrLf(text));
    return;
  }
  ConsoleFlush();
  g_stdoutPending += WithCrLf(text);
  if (g_stdoutPending.size() >= kBufferSize) StdoutFlush();
}

void StdoutWriteUntranslated(const std::string& text) {
  NoteText(text.data(), text.size(), false);
  if (g_captured) {
    if (g_stdoutSink) g_stdoutSink->append(text);
    return;
  }
  ConsoleFlush();
  g_stdoutPending += text;
  if (g_stdoutPending.size() >= kBufferSize) StdoutFlush();
}

namespace {

__attribute__((noinline)) void StdoutWritePending() {
  WriteFd(1, g_stdoutPending);
  g_stdoutPending.clear();
}

}  // namespace

// Asked before every console line: the check alone is inlined.
void StdoutFlush() {
  if (!g_stdoutPending.empty()) StdoutWritePending();
}

void FlushScreen() {
  StdoutFlush();
  ConsoleFlush();
}

ConsoleRule ConsoleRuleFor(bool isTerminal, const char* term, const char* noColor) {
  ConsoleRule rule;
  rule.escapes = isTerminal && !(term && strcmp(term, "dumb") == 0);
  rule.colour = rule.escapes && !(noColor && noColor[0] != '\0');
  return rule;
}

namespace {

__attribute__((noinline)) ConsoleRule ConsoleRuleToFind() {
  if (g_captured) return ConsoleRuleFor(g_consoleIsTerminal, nullptr, nullptr);
  const bool terminal = ConsoleIsTerminal();  // registers the fork handler
  g_rule = ConsoleRuleFor(terminal, getenv("TERM"), getenv("NO_COLOR"));
  g_ruleKnown = g_terminal >= 0;  // not when forks cannot be told
  return g_rule;
}

}  // namespace

// Asked before every console line's colour: the usual case alone inlined.
ConsoleRule ConsoleRuleInForce() {
  if (!g_captured && g_ruleKnown) return g_rule;
  return ConsoleRuleToFind();
}

void ConsoleClearScreen() {
  const KeepLinePosition kept;
  if (ConsoleRuleInForce().escapes) ConsoleWriteBytes("\x1b[2J\x1b[H");
}

void ConsoleColour(const char* sgr, size_t size) {
  if (!ConsoleRuleInForce().colour) return;
  const KeepLinePosition kept;
  if (!g_colourSent && !g_captured) CatchEndingSignals(RestoreColoursAndEnd);
  g_colourSent = 1;
  g_colourInForce = true;
  ConsoleWriteBytes(sgr, size);
}

void ConsoleNormalColours() {
  if (!g_colourInForce) return;
  g_colourInForce = false;
  const KeepLinePosition kept;
  ConsoleWriteBytes(kNormalColours, sizeof kNormalColours - 1);
}

void RestoreTerminal() {
  ConsoleNormalColours();
  FlushScreen();
}

bool ConsoleIsTerminal() {
  if (g_captured) return g_consoleIsTerminal;
  if (g_terminal < 0) {
    static const bool forgetInChildren = ForgetInForkedChildren(ForgetTerminal);
    g_terminal = StandardErrorIsTerminal() ? 1 : 0;
    if (!forgetInChildren) {
      const bool terminal = g_terminal == 1;
      g_terminal = -1;  // cannot know about forks: ask every time
      return terminal;
    }
  }
  return g_terminal == 1;
}

void ConsoleWriteBytes(const char* bytes, size_t size) {
  NoteText(bytes, size, true);
  StdoutFlush();
  if (g_captured) {
    if (g_consoleSink) g_consoleSink->append(bytes, size);
    return;
  }
  while (size > 0) {
    const size_t room = g_consoleBlock - g_consoleUsed;
    const size_t take = size < room ? size : room;
    memcpy(g_consolePending + g_consoleUsed, bytes, take);
    ConsoleKeep(take);
    bytes += take;
    size -= take;
  }
}

void ConsoleWriteBytes(const std::string& bytes) { ConsoleWriteBytes(bytes.data(), bytes.size()); }

char* ConsoleReserve(size_t size) {
  StdoutFlush();
  if (g_captured || size > kConsoleRoomLimit) return nullptr;
  return g_consolePending + g_consoleUsed;
}

void ConsoleCommit(size_t used) {
  NoteText(g_consolePending + g_consoleUsed, used, true);
  ConsoleKeep(used);
}

bool ScreenAtLineStart() {
  return (g_lastConsoleByte == 0 || g_lastConsoleByte == '\n') &&
         (g_lastByte == 0 || g_lastByte == '\n');
}

void CaptureScreen(std::string* stdoutSink, std::string* consoleSink, bool consoleIsTerminal) {
  FlushScreen();
  g_captured = true;
  g_stdoutSink = stdoutSink;
  g_consoleSink = consoleSink;
  g_consoleIsTerminal = consoleIsTerminal;
  g_lastConsoleByte = g_lastByte = 0;
  ForgetColours();
}

void ReleaseScreen() {
  g_captured = false;
  g_stdoutSink = nullptr;
  g_consoleSink = nullptr;
  ForgetColours();
}

}  // namespace qc
