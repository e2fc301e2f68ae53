// The parts of a stamp that come from POSIX calls: stat's fields, and the C
// library's text for an errno value.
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

}  // namespace qc
