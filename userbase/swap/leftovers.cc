#include "userbase/swap/leftovers.h"

#include "platform/stamp.h"
#include "userbase/pairs.h"

namespace qc {
namespace {

// Whether the three names of one generation (the live ones, or the .BAK
// ones) are regular files holding the same number of whole records.
bool WholeGeneration(FileSystem& fs, bool live) {
  long records = -1;
  for (const UserBasePair& pair : kUserBasePairs) {
    FileStamp stamp;
    bool exists = false;
    if (!fs.LookAtName(live ? pair.live : pair.backup, stamp, exists).ok() || !exists ||
        !IsRegular(stamp)) {
      return false;
    }
    const long whole = WholeRecords(pair, stamp.size);
    if (records >= 0 && whole != records) return false;
    records = whole;
  }
  return true;
}

}  // namespace

std::string WhyKeptBackupStays(FileSystem& fs, const std::string& keptName) {
  FileStamp kept;
  bool exists = false;
  const Status looked = fs.LookAtName(keptName, kept, exists);
  if (!looked.ok()) return "Unable to stat " + keptName + ": " + ErrorText(looked.error);
  if (!exists) return std::string();
  // A .BAK name may have been a symbolic link, which the commit moves as a
  // name; anything else no run leaves there.
  const std::string kind = fs.KindOfName(keptName);
  if (!IsRegular(kept) && kind != "a symbolic link") {
    return keptName + " is " + kind + ", which no run of quillcount leaves there";
  }
  if (!WholeGeneration(fs, true) || !WholeGeneration(fs, false)) {
    return keptName + " may hold the only copy of a backup file: the .BBS and .BAK names do not "
                      "each hold a whole user base without it";
  }
  return std::string();
}

}  // namespace qc
