#include "userbase/swap/live_file.h"

#include <errno.h>

#include "platform/stamp.h"

namespace qc {
namespace {

// The one rule of a file unwritten since it was noted (Unwritten), on the
// same device: within a run a file of another file system with the same
// inode number is another file.
bool AsRead(const FileStamp& now, const FileStamp& read) {
  return now.device == read.device && Unwritten(read, now, true);
}

}  // namespace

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
  same = AsRead(named, read) && (!open || AsRead(openNow, read));
  return Status();
}

}  // namespace qc
