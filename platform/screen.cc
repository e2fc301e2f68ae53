#include "platform/screen.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qc {
namespace {

constexpr size_t kBufferSize = 1 << 16;
// The console buffer has this much room beyond its block, for a line made in
// place (ConsoleReserve) that runs past the block's end.
constexpr size_t kConsoleRoomLimit = 4096;

std::string* g_stdoutSink = nullptr;
std::string* g_consoleSink = nullptr;
bool g_consoleIsTerminal = false;
bool g_captured = false;

void WriteFd(int fd, const char* data, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nobody reads it any more; the run goes on
    }
    data += n;
    count -= static_cast<size_t>(n);
  }
}

void WriteFd(int fd, const std::string& bytes) { WriteFd(fd, bytes.data(), bytes.size()); }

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
char g_consolePending[kBufferSize + kConsoleRoomLimit];
size_t g_consoleUsed = 0;  // never more than kBufferSize between calls

// A pipe to a slow reader holds 64 KiB by default: the run would wait on
// it every block. Enlarged once, when the first bytes go out; a pipe that
// cannot be enlarged is used as it is.
void SizeConsolePipe() {
  static bool sized = false;
  if (sized) return;
  sized = true;
  struct stat st;
  if (fstat(2, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(2, F_SETPIPE_SZ, 1 << 20);
}

void ConsoleWriteFd(const char* data, size_t count) {
  SizeConsolePipe();
  WriteFd(2, data, count);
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
  if (g_consoleUsed < kBufferSize) return;
  ConsoleWriteFd(g_consolePending, kBufferSize);
  g_consoleUsed -= kBufferSize;
  memmove(g_consolePending, g_consolePending + kBufferSize, g_consoleUsed);
}

// Whether standard error is a terminal: asked once, since the colour of
// every user's line would cost a system call. A forked child asks again
// (its standard error is often another file).
int g_terminal = -1;

void ForgetTerminal() { g_terminal = -1; }

}  // namespace

void StdoutWrite(const std::string& text) {
  if (g_captured) {
    if (g_stdoutSink) g_stdoutSink->append(WithCrLf(text));
    return;
  }
  ConsoleFlush();
  g_stdoutPending += WithCrLf(text);
  if (g_stdoutPending.size() >= kBufferSize) StdoutFlush();
}

void StdoutFlush() {
  if (g_stdoutPending.empty()) return;
  WriteFd(1, g_stdoutPending);
  g_stdoutPending.clear();
}

void FlushScreen() {
  StdoutFlush();
  ConsoleFlush();
}

bool ConsoleIsTerminal() {
  if (g_captured) return g_consoleIsTerminal;
  if (g_terminal < 0) {
    static const bool forgetInChildren = pthread_atfork(nullptr, nullptr, ForgetTerminal) == 0;
    g_terminal = isatty(2) == 1 ? 1 : 0;
    if (!forgetInChildren) {
      const bool terminal = g_terminal == 1;
      g_terminal = -1;  // cannot know about forks: ask every time
      return terminal;
    }
  }
  return g_terminal == 1;
}

void ConsoleWriteBytes(const char* bytes, size_t size) {
  StdoutFlush();
  if (g_captured) {
    if (g_consoleSink) g_consoleSink->append(bytes, size);
    return;
  }
  while (size > 0) {
    const size_t room = kBufferSize - g_consoleUsed;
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

void ConsoleCommit(size_t used) { ConsoleKeep(used); }

void CaptureScreen(std::string* stdoutSink, std::string* consoleSink, bool consoleIsTerminal) {
  FlushScreen();
  g_captured = true;
  g_stdoutSink = stdoutSink;
  g_consoleSink = consoleSink;
  g_consoleIsTerminal = consoleIsTerminal;
}

void ReleaseScreen() {
  g_captured = false;
  g_stdoutSink = nullptr;
  g_consoleSink = nullptr;
}

}  // namespace qc
