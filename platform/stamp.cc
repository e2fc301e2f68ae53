#include "platform/stamp.h"

namespace qc {

bool SameFile(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.mtimeSec == b.mtimeSec && a.mtimeNsec == b.mtimeNsec && a.ctimeSec == b.ctimeSec &&
         a.ctimeNsec == b.ctimeNsec;
}

void FollowOwnStatusChange(FileStamp& expected, const FileStamp& now) {
  FileStamp moved = expected;
  moved.ctimeSec = now.ctimeSec;
  moved.ctimeNsec = now.ctimeNsec;
  if (SameFile(moved, now)) expected = moved;
}

bool IsRegular(const FileStamp& stamp) { return S_ISREG(stamp.mode); }
bool IsDirectory(const FileStamp& stamp) { return S_ISDIR(stamp.mode); }

}  // namespace qc
