// The screen channels on Windows. Redirected to a file or pipe, they carry
// exactly the bytes the Linux build writes (standard error UTF-8, standard
// output the run's code page 437 text with CR LF). To a console, text goes
// through WriteConsoleW, so that neither the console's code page nor the
// C library's text mode changes a byte: standard error is read as UTF-8,
// standard output as code page 437. Colour and screen clearing are the
// same ANSI sequences as on Linux, through the console's virtual terminal
// mode; where the console cannot take them, it counts as no terminal and
// gets plain text.
#include "platform/screen_io.h"

#include <windows.h>
// A macro of <windows.h>; the file system's call of that name is its own.
#undef RemoveDirectory

#include <stdlib.h>

#include <string>

#include "platform/win32_console.h"

namespace qc {
namespace {

HANDLE StandardHandle(int fd) { return GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

// The mode standard error's console had, while the run has changed it.
bool g_modeChanged = false;
DWORD g_savedMode = 0;

// The bytes of a UTF-8 sequence that a block of standard error cut in two:
// they wait for the rest, which starts the next block.
std::string g_cutSequence;

// How many bytes at the end of `bytes` start a UTF-8 sequence that is not
// complete there.
size_t IncompleteTail(const char* bytes, size_t size) {
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char c = static_cast<unsigned char>(bytes[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

void WriteWide(HANDLE console, const std::wstring& text) {
  const wchar_t* at = text.data();
  size_t left = text.size();
  while (left > 0) {
    const DWORD asked = left > 8192 ? 8192 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteConsoleW(console, at, asked, &written, nullptr) || written == 0) return;
    at += written;
    left -= written;
  }
}

void WriteToConsole(HANDLE console, int fd, const char* data, size_t count) {
  std::string bytes;
  UINT codePage = 437;
  if (fd == 2) {
    codePage = CP_UTF8;
    bytes = g_cutSequence;
    bytes.append(data, count);
    const size_t cut = IncompleteTail(bytes.data(), bytes.size());
    g_cutSequence.assign(bytes, bytes.size() - cut, cut);
    bytes.resize(bytes.size() - cut);
  } else {
    bytes.assign(data, count);
  }
  if (bytes.empty()) return;
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), size, &wide[0], length);
  WriteWide(console, wide);
}

}  // namespace

void WriteStandard(int fd, const char* data, size_t count) {
  const HANDLE handle = StandardHandle(fd);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;  // started without one
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    WriteToConsole(handle, fd, data, count);
    return;
  }
  while (count > 0) {
    const DWORD asked = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(handle, data, asked, &written, nullptr) || written == 0) return;
    data += written;
    count -= written;
  }
}

// A Windows pipe's buffer is set by whoever made it.
bool EnlargeConsolePipe(size_t) { return false; }

// A console that takes the terminal sequences once asked to
// (ENABLE_VIRTUAL_TERMINAL_PROCESSING, Windows 10 and later); its mode is
// given back at the end.
bool StandardErrorIsTerminal() {
  const HANDLE handle = StandardHandle(2);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return false;
  }
  const DWORD wanted = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  if (wanted == mode) return true;
  if (!SetConsoleMode(handle, wanted)) return false;
  if (!g_modeChanged) {
    g_modeChanged = true;
    g_savedMode = mode;
    atexit(RestoreConsole);
  }
  return true;
}

// Windows has no fork: nothing is ever inherited that would need it.
bool ForgetInForkedChildren(void (*)()) { return true; }

void WriteAndEndBySignal(int sig, const char* data, size_t count) {
  if (count > 0) WriteStandard(2, data, count);
  EndProcessBySignal(sig);
}

void RestoreConsole() {
  if (!g_modeChanged) return;
  g_modeChanged = false;
  SetConsoleMode(StandardHandle(2), g_savedMode);
}

}  // namespace qc
