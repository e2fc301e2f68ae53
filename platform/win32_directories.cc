// The Win32 file system's directory calls (platform/win32_file_system.h).
#include <errno.h>

#include "platform/win32_file_system.h"
#include "platform/win32_text.h"

namespace qc {

// Windows gives a new directory the permissions it inherits: `mode` has no
// counterpart there.
Status Win32FileSystem::MakeDirectory(const std::string& path, ModeBits /*mode*/) {
  return CreateDirectoryW(WideName(path).c_str(), nullptr) ? Status() : LastFailure();
}

// RemoveDirectoryW would remove a directory link or junction as well: any
// reparse point, as anything that is no directory, is refused.
Status Win32FileSystem::RemoveDirectory(const std::string& path) {
  const std::wstring name = WideName(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastFailure();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Status{ENOTDIR};
  }
  return RemoveDirectoryW(name.c_str()) ? Status() : LastFailure();
}

}  // namespace qc
