#include "userbase/pairs.h"

#include "userbase/records.h"

namespace qc {

const UserBasePair kUserBasePairs[kPairCount] = {
    {kUsersName, kUsersBackupName, kUserRecordSize},
    {kLastReadName, kLastReadBackupName, kLastReadRecordSize},
    {kUsersExtName, kUsersExtBackupName, kUserExtRecordSize},
};

long WholeRecords(const UserBasePair& pair, FileOffset size) {
  return static_cast<long>(size / static_cast<FileOffset>(pair.recordSize));
}

bool IsWholeGeneration(const FileOffset (&sizes)[kPairCount]) {
  for (int p = 0; p < kPairCount; ++p) {
    const UserBasePair& pair = kUserBasePairs[p];
    if (sizes[p] < 0 || sizes[p] % static_cast<FileOffset>(pair.recordSize) != 0) return false;
    if (WholeRecords(pair, sizes[p]) != WholeRecords(kUserBasePairs[0], sizes[0])) return false;
  }
  return true;
}

std::string StagedNameOf(const std::string& name) { return name + kStagedSuffix; }
std::string KeptNameOf(const std::string& name) { return name + kKeptSuffix; }

void SwapRenames(const std::string& a, const std::string& b, Rename (&renames)[kSwapRenameCount]) {
  renames[0] = {a, kTempName};
  renames[1] = {b, a};
  renames[2] = {kTempName, b};
}

}  // namespace qc
