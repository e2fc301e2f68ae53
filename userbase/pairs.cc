/*
 * Holds the table of the three file pairs and judges by sizes alone whether three files make a
 * whole generation. IsWholeGeneration gathers the sizes, SizesOfGeneration splits them into
 * records and leftover bytes, and Whole decides. The name and rename helpers just build strings,
 * so nothing here touches the disk.
 */
#include "userbase/pairs.h"

#include "userbase/records.h"

namespace qc {

const UserBasePair kUserBasePairs[kPairCount] = {
    {kUsersName, kUsersBackupName, kUserRecordSize},
    {kLastReadName, kLastReadBackupName, kLastReadRecordSize},
    {kUsersExtName, kUsersExtBackupName, kUserExtRecordSize},
};

// The division drops a partial record: 950 bytes of USERS at 158 each give 6, with 2 left over.
long WholeRecords(const UserBasePair& pair, FileOffset size) {
  return static_cast<long>(size / static_cast<FileOffset>(pair.recordSize));
}

bool GenerationSizes::SameUsers() const {
  for (int p = 1; p < kPairCount; ++p) {
    if (records[p] != records[0]) return false;
  }
  return true;
}

bool GenerationSizes::Whole() const {
  for (int p = 0; p < kPairCount; ++p) {
    if (trailing[p] != 0) return false;
  }
  return SameUsers();
}

GenerationSizes SizesOfGeneration(const FileOffset (&sizes)[kPairCount]) {
  GenerationSizes generation;
  for (int p = 0; p < kPairCount; ++p) {
    generation.records[p] = WholeRecords(kUserBasePairs[p], sizes[p]);
    generation.trailing[p] = sizes[p] % static_cast<FileOffset>(kUserBasePairs[p].recordSize);
  }
  return generation;
}

// Three empty regular files pass, as 0 records each with nothing trailing.
bool IsWholeGeneration(const FileStamp (&files)[kPairCount], const bool (&exists)[kPairCount]) {
  FileOffset sizes[kPairCount];
  for (int p = 0; p < kPairCount; ++p) {
    if (!exists[p] || !IsRegular(files[p])) return false;
    sizes[p] = files[p].size;
  }
  return SizesOfGeneration(sizes).Whole();
}

std::string StagedNameOf(const std::string& name) { return name + kStagedSuffix; }
std::string KeptNameOf(const std::string& name) { return name + kKeptSuffix; }

// Each rename frees the name the next one needs, so the order is fixed.
void SwapRenames(const std::string& a, const std::string& b, Rename (&renames)[kSwapRenameCount]) {
  renames[0] = {a, kTempName};
  renames[1] = {b, a};
  renames[2] = {kTempName, b};
}

}  // namespace qc
