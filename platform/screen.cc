#include "platform/screen.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

namespace qc {
namespace {

constexpr size_t kBufferSize = 1 << 16;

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
char g_consolePending[kBufferSize];
size_t g_consoleUsed = 0;

void ConsoleFlush() {
  if (g_consoleUsed == 0) return;
  WriteFd(2, g_consolePending, g_consoleUsed);
  g_consoleUsed = 0;
}

// Makes room for `count` more bytes in the console buffer; false when they
// would not fit even in an empty one.
bool ConsoleRoom(size_t count) {
  if (count > kBufferSize - g_consoleUsed) ConsoleFlush();
  return count <= kBufferSize;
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

void StdoutWriteUntranslated(const std::string& text) {
  if (g_captured) {
    if (g_stdoutSink) g_stdoutSink->append(text);
    return;
  }
  ConsoleFlush();
  g_stdoutPending += text;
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
  if (!ConsoleRoom(size)) {
    WriteFd(2, bytes, size);
    return;
  }
  memcpy(g_consolePending + g_consoleUsed, bytes, size);
  g_consoleUsed += size;
}

void ConsoleWriteBytes(const std::string& bytes) { ConsoleWriteBytes(bytes.data(), bytes.size()); }

char* ConsoleReserve(size_t size) {
  StdoutFlush();
  if (g_captured || !ConsoleRoom(size)) return nullptr;
  return g_consolePending + g_consoleUsed;
}

void ConsoleCommit(size_t used) { g_consoleUsed += used; }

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
