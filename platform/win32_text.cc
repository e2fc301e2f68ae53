/*
 * Converts names between UTF-8 and UTF-16 and turns Windows error codes into errno values. Both
 * directions call the Win32 converter twice, first for the size, then to fill a string of that
 * size. A conversion that fails at the sizing call gives an empty string, which WideName relies on
 * to choose its second code page.
 */
#include "platform/win32_text.h"

#include <errno.h>

namespace qc {
namespace {

std::wstring Widen(UINT codePage, DWORD flags, const std::string& name) {
  if (name.empty()) return std::wstring();
  const int size = static_cast<int>(name.size());
  const int length = MultiByteToWideChar(codePage, flags, name.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, name.data(), size, &wide[0], length);
  return wide;
}

}  // namespace

std::wstring WideName(const std::string& name) {
  std::wstring wide = Widen(CP_UTF8, MB_ERR_INVALID_CHARS, name);
  // An empty result from a name that has bytes means invalid UTF-8: a lone 0x81 fails the strict
  // first pass and is read again here.
  if (wide.empty() && !name.empty()) wide = Widen(CP_OEMCP, 0, name);
  return wide;
}

std::string NarrowName(const wchar_t* wide, int length) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, &narrow[0], size, nullptr, nullptr);
  // With length -1 the converter counts the terminating null: "ab" gives size 3, and dropping the
  // last byte leaves 2.
  if (length < 0 && !narrow.empty() && narrow.back() == '\0') narrow.pop_back();
  return narrow;
}

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
      return EBUSY;
    case ERROR_LOCK_VIOLATION:
    case ERROR_LOCK_FAILED:
      return EWOULDBLOCK;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTSUP;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

// Call it straight after the failing call, as another Win32 call can replace the thread's last
// error.
Status LastFailure() { return Status{ErrnoOf(GetLastError())}; }

}  // namespace qc
