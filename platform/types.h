// The project's own names for the sizes and identities of files, the same
// width on every platform: a file offset of 64 bits whatever the C library
// calls off_t (32 bits on MinGW without _FILE_OFFSET_BITS), an inode number
// of 64 bits (16 on MinGW), owner and group numbers where the system has
// none. On Linux each is the very type the system uses, so nothing there
// converts.
#ifndef QUILLCOUNT_PLATFORM_TYPES_H_
#define QUILLCOUNT_PLATFORM_TYPES_H_

#include <sys/stat.h>

#include <cstdint>

namespace qc {

using FileOffset = int64_t;  // a size or an offset in a file
using DeviceId = uint64_t;   // the device (volume) a file is on
using InodeId = uint64_t;    // the file's number on its device
using UserId = uint32_t;     // owner
using GroupId = uint32_t;    // group
using ModeBits = uint32_t;   // the file's type and permission bits, as POSIX numbers them

}  // namespace qc

// The POSIX file types that a Windows C library leaves out: the Windows file
// system reports a reparse point (a symbolic link or junction) with them, so
// that the run's questions ("is it a link?") have one answer everywhere.
#ifndef S_IFLNK
#define S_IFLNK 0120000
#endif
#ifndef S_ISGID
#define S_ISGID 02000
#endif
#ifndef S_IFSOCK
#define S_IFSOCK 0140000
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) (((m) & S_IFMT) == S_IFLNK)
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(m) (((m) & S_IFMT) == S_IFSOCK)
#endif

#endif  // QUILLCOUNT_PLATFORM_TYPES_H_
