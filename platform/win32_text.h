// What the Win32 implementation of platform/ shares: names between the
// run's narrow strings and Windows' wide ones, and Windows error codes as
// the errno values the rest of the program knows.
#ifndef QUILLCOUNT_PLATFORM_WIN32_TEXT_H_
#define QUILLCOUNT_PLATFORM_WIN32_TEXT_H_

#include <windows.h>
// A macro of <windows.h>; the file system's call of that name is its own.
#undef RemoveDirectory

#include <string>

#include "platform/stamp.h"

namespace qc {

// A name of the run as Windows takes it. The run's names are UTF-8 (the
// command line, made so by wmain); a name that is no valid UTF-8 came from
// a DOS file (CONFIG.RA's text path) and is read in the OEM code page, the
// one DOS programs of the BBS wrote it in. Slashes and backslashes both
// separate directories, and a drive letter is used as written.
std::wstring WideName(const std::string& name);
// UTF-16 from Windows (the current directory, a directory entry) as UTF-8.
std::string NarrowName(const wchar_t* wide, int length = -1);

// The errno value for a Windows error code (GetLastError): ENOENT for a
// missing file or directory, EEXIST for a name already taken, EACCES,
// ENOSPC, EROFS, EWOULDBLOCK for a lock held elsewhere, EIO for the rest.
int ErrnoOf(DWORD error);
// The errno value of the last failed Win32 call, as a Status.
Status LastFailure();

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_WIN32_TEXT_H_
