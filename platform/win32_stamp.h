// A file's stamp as Windows tells it (platform/stamp.h).
#ifndef QUILLCOUNT_PLATFORM_WIN32_STAMP_H_
#define QUILLCOUNT_PLATFORM_WIN32_STAMP_H_

#include <windows.h>
// A macro of <windows.h>; the file system's call of that name is its own.
#undef RemoveDirectory

#include "platform/stamp.h"

namespace qc {

// The stamp of an open handle: the volume's serial number for the device,
// the file index for the inode, the last write for the modification time,
// the change time (which Windows moves with every write, rename and change
// of attributes) for the status-change time. The mode holds the POSIX type
// (a reparse point, a symbolic link or junction, is a link; a handle that is
// no disk file a character device) and 0644, 0444 when the file is read-only,
// 0755 for a directory. Windows has no owner or group of this kind: both 0.
Status StampOfHandle(HANDLE handle, FileStamp& stamp);

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_WIN32_STAMP_H_
