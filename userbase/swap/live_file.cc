#include "userbase/swap/live_file.h"

#include <errno.h>

namespace qc {

Status StillAsRead(FileSystem& fs, const std::string& name, const FileStamp& read, const File* open,
                   bool& same) {
  same = false;
  FileStamp openNow, named;
  bool exists = false;
  Status looked;
  if (open) looked = StampOf(*open, openNow);
  if (looked.ok()) looked = fs.LookAtName(name, named, exists);
  if (!looked.ok()) return looked;
  if (!exists) return open ? Status{ENOENT} : Status();
  same = SameFile(named, read) && (!open || SameFile(openNow, read));
  return Status();
}

}  // namespace qc
