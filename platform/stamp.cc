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

bool Unwritten(const FileStamp& noted, const FileStamp& now, bool withCtime) {
  if (noted.inode != now.inode || noted.size != now.size) return false;
  if (noted.mtimeSec != now.mtimeSec || noted.mtimeNsec != now.mtimeNsec) return false;
  return !withCtime || (noted.ctimeSec == now.ctimeSec && noted.ctimeNsec == now.ctimeNsec);
}

bool FollowOwnStatusChange(FileStamp& noted, const FileStamp& now) {
  if (!Unwritten(noted, now, false)) return false;
  noted.ctimeSec = now.ctimeSec;
  noted.ctimeNsec = now.ctimeNsec;
  return true;
}

bool IsRegular(const FileStamp& stamp) { return S_ISREG(stamp.mode); }
bool IsDirectory(const FileStamp& stamp) { return S_ISDIR(stamp.mode); }

}  // namespace qc
