#include "userbase/swap/leftovers.h"

#include "platform/stamp.h"
#include "userbase/pairs.h"

namespace qc {
namespace {

// Whether the three names of one generation (the live ones, or the .BAK
// ones) hold a whole generation; a name that cannot be looked at does not.
bool WholeGeneration(FileSystem& fs, bool live) {
  FileStamp files[kPairCount];
  bool exists[kPairCount] = {false, false, false};
  for (int p = 0; p < kPairCount; ++p) {
    const UserBasePair& pair = kUserBasePairs[p];
    if (!fs.LookAtName(live ? pair.live : pair.backup, files[p], exists[p]).ok()) return false;
  }
  return IsWholeGeneration(files, exists);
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
