/*
 * Describes an open Windows handle in POSIX terms and words errno values as messages.
 * StampOfHandle first settles handles that are no disk file, then builds identity, size, times and
 * mode from two Win32 queries, with SetTime splitting each time. A failed query comes back as a
 * Status holding an errno value.
 */
#include "platform/win32_stamp.h"

#include <errno.h>

#include "platform/win32_text.h"

namespace qc {
namespace {

// 100-nanosecond ticks since 1601 as seconds and nanoseconds since 1970.
constexpr int64_t kTicksTo1970 = 116444736000000000LL;

void SetTime(int64_t ticks, int64_t& sec, int64_t& nsec) {
  const int64_t since1970 = ticks - kTicksTo1970;
  sec = since1970 / 10000000;
  nsec = (since1970 % 10000000) * 100;
  // Division truncates towards zero, so a time before 1970 can leave a negative remainder;
  // borrowing one second makes it positive. One tick before 1970 gives sec 0 and nsec -100, which
  // become -1 and 999999900.
  if (nsec < 0) {
    nsec += 1000000000;
    sec -= 1;
  }
}

}  // namespace

// The texts the Linux build gives (glibc's), so that every message reads the
// same on both: the C library of Windows words them otherwise, or not at all.
std::string ErrorText(int error) {
  switch (error) {
    case EPERM: return "Operation not permitted";
    case ENOENT: return "No such file or directory";
    case EINTR: return "Interrupted system call";
    case EIO: return "Input/output error";
    case ENXIO: return "No such device or address";
    case EBADF: return "Bad file descriptor";
    case EAGAIN:
    case EWOULDBLOCK: return "Resource temporarily unavailable";
    case ENOMEM: return "Cannot allocate memory";
    case EACCES: return "Permission denied";
    case EBUSY: return "Device or resource busy";
    case EEXIST: return "File exists";
    case EXDEV: return "Invalid cross-device link";
    case ENODEV: return "No such device";
    case ENOTDIR: return "Not a directory";
    case EISDIR: return "Is a directory";
    case EINVAL: return "Invalid argument";
    case EMFILE: return "Too many open files";
    case EFBIG: return "File too large";
    case ENOSPC: return "No space left on device";
    case EROFS: return "Read-only file system";
    case EMLINK: return "Too many links";
    case ENAMETOOLONG: return "File name too long";
    case ENOSYS: return "Function not implemented";
    case ENOTEMPTY: return "Directory not empty";
    case ELOOP: return "Too many levels of symbolic links";
    case ENOTSUP: return "Operation not supported";
    default: return "Unknown error " + std::to_string(error);
  }
}

Status StampOfHandle(HANDLE handle, FileStamp& stamp) {
  stamp = FileStamp();
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    stamp.mode = S_IFCHR | 0666;
    return Status{};
  }
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  // Only the first query gives the volume serial and file index, only the second the change time.
  // The || stops at the first failure, so LastFailure reads that call's error.
  if (!GetFileInformationByHandle(handle, &info) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return LastFailure();
  }
  stamp.device = info.dwVolumeSerialNumber;
  // The cast comes before the shift, as shifting a 32-bit DWORD by 32 is undefined.
  stamp.inode = (static_cast<InodeId>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.size = static_cast<FileOffset>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                                       info.nFileSizeLow);
  SetTime(basic.LastWriteTime.QuadPart, stamp.mtimeSec, stamp.mtimeNsec);
  SetTime(basic.ChangeTime.QuadPart, stamp.ctimeSec, stamp.ctimeNsec);
  const DWORD attributes = info.dwFileAttributes;
  // Tested before the directory bit: a junction carries both attributes and must come out as a
  // link.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    stamp.mode = S_IFLNK | 0777;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    stamp.mode = S_IFDIR | 0755;
  } else {
    stamp.mode = S_IFREG | ((attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644);
  }
  return Status{};
}

}  // namespace qc
