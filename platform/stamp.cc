/*
 * Reduces a stat result to a stamp and compares stamps to tell whether a file is still the one
 * seen earlier.
 */
#include "platform/stamp.h"

#include <string.h>

namespace qc {

std::string ErrorText(int error) { return strerror(error); }

void FillStamp(const struct stat& st, FileStamp& stamp) {
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtimeSec = st.st_mtim.tv_sec;
  stamp.mtimeNsec = st.st_mtim.tv_nsec;
  stamp.ctimeSec = st.st_ctim.tv_sec;
  stamp.ctimeNsec = st.st_ctim.tv_nsec;
  stamp.mode = st.st_mode;
  stamp.owner = st.st_uid;
  stamp.group = st.st_gid;
}

// Mode, owner and group are left out, yet changing them still shows, because that moves the
// status-change time.
bool SameFile(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.mtimeSec == b.mtimeSec && a.mtimeNsec == b.mtimeNsec && a.ctimeSec == b.ctimeSec &&
         a.ctimeNsec == b.ctimeNsec;
}

void FollowOwnStatusChange(FileStamp& expected, const FileStamp& now) {
  // Works on a copy, so a mismatch leaves `expected` untouched: with size 100 expected and 120
  // now, the old time stays.
  FileStamp moved = expected;
  moved.ctimeSec = now.ctimeSec;
  moved.ctimeNsec = now.ctimeNsec;
  if (SameFile(moved, now)) expected = moved;
}

bool IsRegular(const FileStamp& stamp) { return S_ISREG(stamp.mode); }
bool IsDirectory(const FileStamp& stamp) { return S_ISDIR(stamp.mode); }

}  // namespace qc
