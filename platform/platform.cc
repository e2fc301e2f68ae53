#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace qc {
namespace {

constexpr size_t kBufferSize = 1 << 16;
constexpr off_t kWritebackStep = 4 << 20;

int g_lastError = 0;

FaultPlan g_plan;
long g_matching = 0;  // operations that matched the plan so far
long g_counted = 0;   // every counted operation

TestHook g_hook = nullptr;

std::string* g_stdoutSink = nullptr;
std::string* g_consoleSink = nullptr;
bool g_consoleIsTerminal = false;
bool g_captured = false;

// Counts one operation and says whether the plan makes it fail.
bool Injected(OpKind kind, const std::string& path) {
  ++g_counted;
  if (g_plan.nth <= 0) return false;
  if (g_plan.kind != OpKind::kAny && g_plan.kind != kind) return false;
  if (!g_plan.pathPart.empty() && path.find(g_plan.pathPart) == std::string::npos) return false;
  ++g_matching;
  if (g_plan.persist ? g_matching < g_plan.nth : g_matching != g_plan.nth) return false;
  if (g_plan.kill) {
    raise(SIGKILL);
  }
  errno = g_plan.error;
  return true;
}

bool Fail(File& file, int error) {
  if (!file.failed) {
    file.failed = true;
    file.error = error;
  }
  g_lastError = error;
  return false;
}

// Writes all of `count` bytes to the file's fd and starts their writing to
// the disk every few megabytes; gives 0 or the errno of the failure.
int WriteOut(File& file, const char* data, size_t count) {
  while (count > 0) {
    ssize_t n = write(file.fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    count -= static_cast<size_t>(n);
    file.written += n;
  }
  if (file.syncOnClose && file.written - file.writeStart >= kWritebackStep) {
    // Only a hint: the sync at the close is what is checked.
    sync_file_range(file.fd, file.writeStart, file.written - file.writeStart,
                    SYNC_FILE_RANGE_WRITE);
    file.writeStart = file.written;
  }
  return 0;
}

// Writes all of `count` bytes to the fd; one counted operation.
bool WriteAll(File& file, const char* data, size_t count) {
  if (file.memory) {
    file.memory->append(data, count);
    return true;
  }
  if (Injected(OpKind::kWrite, file.path)) return Fail(file, errno);
  int error = WriteOut(file, data, count);
  return error == 0 ? true : Fail(file, error);
}

bool Append(File& file, const char* data, size_t count) {
  if (file.failed) return false;
  if (file.memory) return WriteAll(file, data, count);
  while (count > 0) {
    if (file.bufferUsed == kBufferSize) {
      if (!WriteAll(file, file.buffer, file.bufferUsed)) return false;
      file.bufferUsed = 0;
    }
    size_t room = kBufferSize - file.bufferUsed;
    size_t take = count < room ? count : room;
    memcpy(file.buffer + file.bufferUsed, data, take);
    file.bufferUsed += take;
    data += take;
    count -= take;
  }
  return true;
}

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

// Both channels are buffered; whichever is written flushes the other first,
// so that the two show in the order in which they were written.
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

void ConsoleRaw(const std::string& bytes) {
  StdoutFlush();
  if (g_captured) {
    if (g_consoleSink) g_consoleSink->append(bytes);
    return;
  }
  if (!ConsoleRoom(bytes.size())) {
    WriteFd(2, bytes);
    return;
  }
  memcpy(g_consolePending + g_consoleUsed, bytes.data(), bytes.size());
  g_consoleUsed += bytes.size();
}

// Whether standard error is a terminal: asked once, since the colour of
// every user's line would cost a system call. A forked child asks again
// (its standard error is often another file).
int g_terminal = -1;

void ForgetTerminal() { g_terminal = -1; }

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

// Code page 437 glyphs, 0x00 to 0xFF.
const char* const kCp437[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

// PC colours 0-7 in ANSI order (blue and red swapped).
const int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The UTF-8 bytes of each code page 437 byte as the console shows it: its
// glyph, or itself for line feed and carriage return. At most three bytes.
struct Glyph {
  char bytes[3];
  uint8_t size;
};
struct GlyphTable {
  Glyph glyphs[256];
  GlyphTable() {
    for (int c = 0; c < 256; ++c) {
      Glyph& g = glyphs[c];
      const char* text = kCp437[c];
      g.size = static_cast<uint8_t>(strlen(text));
      if (c == '\n' || c == '\r') {
        g.bytes[0] = static_cast<char>(c);
        g.size = 1;
      } else {
        memcpy(g.bytes, text, g.size);
      }
    }
  }
};
const GlyphTable kGlyphTable;

// For eight bytes at once: a mask with the top bit set in the lowest byte
// that is not printable ASCII (below 0x20, or 0x7F and above), and possibly
// in bytes above it; zero when all eight are printable ASCII.
uint64_t NotPrintableAscii(const unsigned char* bytes) {
  uint64_t word;
  memcpy(&word, bytes, sizeof word);
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  // A borrow or a carry only runs upwards from a byte that is itself
  // flagged, so the lowest flag is always right.
  const uint64_t below = (word - kOnes * 0x20) & ~word & kHigh;
  const uint64_t above = ((word + kOnes * 0x01) | word) & kHigh;
  return below | above;
}

// Writes the console form of `size` code page 437 bytes at `to`, which has
// room for three times as many; gives the number of bytes written. Printable
// ASCII is copied eight bytes at a time, every other byte replaced by its
// glyph (which is the byte itself for LF and CR).
size_t ConvertToUtf8(char* to, const char* cp437, size_t size) {
  const unsigned char* from = reinterpret_cast<const unsigned char*>(cp437);
  const unsigned char* const end = from + size;
  char* const start = to;
  while (from < end) {
    if (end - from >= 8) {
      // Eight bytes are stored as they are: `to` has room for at least 24.
      const uint64_t flags = NotPrintableAscii(from);
      memcpy(to, from, 8);
      const int printable = flags == 0 ? 8 : __builtin_ctzll(flags) / 8;
      from += printable;
      to += printable;
      if (printable == 8) continue;
    }
    const Glyph& g = kGlyphTable.glyphs[*from++];
    to[0] = g.bytes[0];
    to[1] = g.bytes[1];
    to[2] = g.bytes[2];
    to += g.size;
  }
  return static_cast<size_t>(to - start);
}

void AppendUtf8(std::string& out, const char* cp437, size_t size) {
  const size_t start = out.size();
  out.resize(start + 3 * size);
  out.resize(start + ConvertToUtf8(&out[0] + start, cp437, size));
}

}  // namespace

bool SameFile(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.mtimeSec == b.mtimeSec && a.mtimeNsec == b.mtimeNsec;
}

static void FillStamp(const struct stat& st, FileStamp& stamp) {
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtimeSec = st.st_mtim.tv_sec;
  stamp.mtimeNsec = st.st_mtim.tv_nsec;
  stamp.mode = st.st_mode;
}

bool OpenFile(File& file, const std::string& path, FileMode mode, int permissions,
              bool truncate) {
  file = File();
  file.path = path;
  file.mode = mode;
  if (Injected(OpKind::kOpen, path)) {
    g_lastError = errno;
    return false;
  }
  int flags = O_CLOEXEC;
  if (mode == FileMode::kRead) {
    flags |= O_RDONLY;
  } else {
    flags |= O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0);
  }
  int fd;
  do {
    fd = open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    g_lastError = errno;
    return false;
  }
  if (mode != FileMode::kRead && permissions >= 0 &&
      fchmod(fd, static_cast<mode_t>(permissions) & 07777) != 0) {
    g_lastError = errno;
    close(fd);
    return false;
  }
  file.fd = fd;
  file.buffer = static_cast<char*>(malloc(kBufferSize));
  if (!file.buffer) {
    close(fd);
    file.fd = -1;
    g_lastError = ENOMEM;
    return false;
  }
  return true;
}

void OpenMemoryFile(File& file, std::string* sink, FileMode mode) {
  file = File();
  file.path = "(memory)";
  file.mode = mode;
  file.memory = sink;
}

bool IsOpen(const File& file) { return file.fd >= 0 || file.memory != nullptr; }

size_t ReadBytes(File& file, void* data, size_t count) {
  char* out = static_cast<char*>(data);
  if (file.buffer && count <= file.bufferUsed - file.bufferPos) {
    memcpy(out, file.buffer + file.bufferPos, count);  // all of it in the buffer: the usual case
    file.bufferPos += count;
    return count;
  }
  size_t done = 0;
  if (file.memory) {
    size_t avail = file.memory->size() > file.bufferPos ? file.memory->size() - file.bufferPos : 0;
    size_t take = count < avail ? count : avail;
    memcpy(out, file.memory->data() + file.bufferPos, take);
    file.bufferPos += take;
    return take;
  }
  while (done < count) {
    if (file.bufferPos == file.bufferUsed) {
      if (file.failed) break;
      ssize_t n = read(file.fd, file.buffer, kBufferSize);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(file, errno);
        break;
      }
      if (n == 0) break;
      file.bufferUsed = static_cast<size_t>(n);
      file.bufferPos = 0;
    }
    size_t avail = file.bufferUsed - file.bufferPos;
    size_t take = count - done < avail ? count - done : avail;
    memcpy(out + done, file.buffer + file.bufferPos, take);
    file.bufferPos += take;
    done += take;
  }
  return done;
}

bool TruncateFile(File& file) {
  if (file.memory) {
    file.memory->clear();
    return true;
  }
  if (Injected(OpKind::kWrite, file.path)) return Fail(file, errno);
  if (ftruncate(file.fd, 0) != 0) return Fail(file, errno);
  return true;
}

bool SeekTo(File& file, off_t offset) {
  if (file.memory) {
    file.bufferPos = static_cast<size_t>(offset);
    return true;
  }
  if (lseek(file.fd, offset, SEEK_SET) < 0) return Fail(file, errno);
  file.bufferUsed = 0;
  file.bufferPos = 0;
  return true;
}

bool StampOf(const File& file, FileStamp& stamp) {
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0) {
    g_lastError = errno;
    return false;
  }
  FillStamp(st, stamp);
  return true;
}

bool WriteBytes(File& file, const void* data, size_t count) {
  const char* bytes = static_cast<const char*>(data);
  if (file.mode != FileMode::kWriteText) {
    if (!file.failed && !file.memory && count <= kBufferSize - file.bufferUsed) {
      memcpy(file.buffer + file.bufferUsed, bytes, count);  // room in the buffer: the usual case
      file.bufferUsed += count;
      return true;
    }
    return Append(file, bytes, count);
  }
  // Text mode: each line feed becomes CR LF, nothing else changes.
  const char* end = bytes + count;
  while (const char* feed = static_cast<const char*>(memchr(bytes, '\n', static_cast<size_t>(end - bytes)))) {
    if (!Append(file, bytes, static_cast<size_t>(feed - bytes))) return false;
    if (!file.memory && file.bufferUsed + 2 <= kBufferSize) {
      file.buffer[file.bufferUsed++] = '\r';
      file.buffer[file.bufferUsed++] = '\n';
    } else if (!Append(file, "\r\n", 2)) {
      return false;
    }
    bytes = feed + 1;
  }
  return Append(file, bytes, static_cast<size_t>(end - bytes));
}

bool WriteText(File& file, const std::string& text) {
  return WriteBytes(file, text.data(), text.size());
}

bool FlushFile(File& file) {
  if (file.failed) return false;
  if (file.memory || file.mode == FileMode::kRead || file.bufferUsed == 0) return true;
  if (!WriteAll(file, file.buffer, file.bufferUsed)) return false;
  file.bufferUsed = 0;
  return true;
}

bool CloseFile(File& file) {
  if (file.memory) {
    file = File();
    return true;
  }
  if (file.fd < 0) return true;
  bool ok = true;
  if (file.mode != FileMode::kRead) {
    ok = FlushFile(file);
    if (ok && file.syncOnClose) {
      if (Injected(OpKind::kSync, file.path) || fsync(file.fd) != 0) ok = Fail(file, errno);
    }
    if (Injected(OpKind::kClose, file.path)) {
      int error = errno;
      close(file.fd);
      ok = Fail(file, error);
    } else if (close(file.fd) != 0 && errno != EINTR) {
      ok = Fail(file, errno);
    }
  } else {
    close(file.fd);
  }
  ok = ok && !file.failed;
  free(file.buffer);
  int error = file.error;
  file = File();
  file.error = error;
  return ok;
}

bool StampOfPath(const std::string& path, FileStamp& stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    g_lastError = errno;
    return false;
  }
  FillStamp(st, stamp);
  return true;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (Injected(OpKind::kRename, from)) {
    g_lastError = errno;
    return false;
  }
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    g_lastError = errno;
    return false;
  }
  // The file system refuses the flag: a hard link never replaces either.
  if (link(from.c_str(), to.c_str()) != 0) {
    g_lastError = errno;
    return false;
  }
  if (unlink(from.c_str()) != 0) {
    g_lastError = errno;
    unlink(to.c_str());
    return false;
  }
  return true;
}

bool SyncDirectory(const std::string& dir) {
  if (Injected(OpKind::kSync, dir)) {
    g_lastError = errno;
    return false;
  }
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    g_lastError = errno;
    return false;
  }
  bool ok = fsync(fd) == 0;
  if (!ok) g_lastError = errno;
  close(fd);
  return ok;
}

int LastError() { return g_lastError; }

std::string ErrorText(int error) { return strerror(error); }

LocalDate CurrentLocalDate() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  LocalDate date;
  date.day = local.tm_mday;
  date.month = local.tm_mon + 1;
  date.year = local.tm_year + 1900;
  return date;
}

std::string LastDateDaysAgo(int64_t now, int days) {
  time_t when = static_cast<time_t>(now - static_cast<int64_t>(days) * 86400);
  struct tm local;
  localtime_r(&when, &local);
  char text[48];
  snprintf(text, sizeof text, "%02d-%02d-%02d", local.tm_mon + 1, local.tm_mday,
           local.tm_year % 100);
  return text;
}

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

void FlushScreen() {
  StdoutFlush();
  ConsoleFlush();
}

void StdoutFlush() {
  if (g_stdoutPending.empty()) return;
  WriteFd(1, g_stdoutPending);
  g_stdoutPending.clear();
}

void ConsoleClear() {
  if (ConsoleIsTerminal()) ConsoleRaw("\x1b[2J\x1b[H");
}

void ConsoleSetColour(int colour) {
  if (!ConsoleIsTerminal()) return;
  int c = colour & 0x0F;
  std::string seq = (c & 8) ? "\x1b[1;3" : "\x1b[22;3";
  seq += static_cast<char>('0' + kAnsiColour[c & 7]);
  seq += 'm';
  ConsoleRaw(seq);
}

void ConsoleSetAttribute(int attribute) {
  if (!ConsoleIsTerminal()) return;
  if (attribute == 0x07) {
    ConsoleRaw("\x1b[0m");  // the PC's normal attribute: the terminal's own colours
    return;
  }
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x07;
  std::string seq = "\x1b[0;";
  if (fg & 8) seq += "1;";
  seq += "3";
  seq += static_cast<char>('0' + kAnsiColour[fg & 7]);
  seq += ";4";
  seq += static_cast<char>('0' + kAnsiColour[bg]);
  seq += 'm';
  ConsoleRaw(seq);
}

std::string Cp437ToUtf8(const std::string& cp437) {
  std::string out;
  AppendUtf8(out, cp437.data(), cp437.size());  // line feed and carriage return move the cursor
  return out;
}

void ConsoleWrite(const std::string& cp437) { ConsoleWrite(cp437.data(), cp437.size()); }

void ConsoleWrite(const char* cp437, size_t size) {
  StdoutFlush();
  if (g_captured) {
    if (g_consoleSink) AppendUtf8(*g_consoleSink, cp437, size);
    return;
  }
  if (!ConsoleRoom(3 * size)) {
    std::string converted;
    AppendUtf8(converted, cp437, size);
    WriteFd(2, converted);
    return;
  }
  g_consoleUsed += ConvertToUtf8(g_consolePending + g_consoleUsed, cp437, size);
}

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

static sigset_t HeldSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  return set;
}

void HoldSignals() {
  sigset_t set = HeldSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseSignals() {
  FlushScreen();
  sigset_t set = HeldSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

void EnsureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

void SetFaultPlan(const FaultPlan& plan) {
  g_plan = plan;
  g_matching = 0;
  g_counted = 0;
}

void ClearFaultPlan() { SetFaultPlan(FaultPlan()); }

long CountedOperations() { return g_counted; }

void SetTestHook(TestHook hook) { g_hook = hook; }

void CallTestHook(const char* point) {
  if (g_hook) g_hook(point);
}

}  // namespace qc
