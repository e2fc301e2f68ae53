/*
 * Compares stamps already taken, field by field, and reads a file's type from its mode bits;
 * nothing here asks the system.
 */
#include "platform/stamp.h"

namespace qc {

bool Unwritten(const FileStamp& noted, const FileStamp& now, bool withCtime) {
  if (noted.inode != now.inode || noted.size != now.size) return false;
  if (noted.mtimeSec != now.mtimeSec || noted.mtimeNsec != now.mtimeNsec) return false;
  return !withCtime || (noted.ctimeSec == now.ctimeSec && noted.ctimeNsec == now.ctimeNsec);
}

bool FollowOwnStatusChange(FileStamp& noted, const FileStamp& now) {
  // Passing false skips only the status-change time: a size gone from 10 to 12 still returns
  // before `noted` is touched.
  if (!Unwritten(noted, now, false)) return false;
  noted.ctimeSec = now.ctimeSec;
  noted.ctimeNsec = now.ctimeNsec;
  return true;
}

bool IsRegular(const FileStamp& stamp) { return S_ISREG(stamp.mode); }
bool IsDirectory(const FileStamp& stamp) { return S_ISDIR(stamp.mode); }

}  // namespace qc
