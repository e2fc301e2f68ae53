// The three pairs of the user base: each live file and the rewritten file
// that becomes its backup, and the names a swap uses beside them. The one
// table of them, shared by the run, the swap and --restore.
#ifndef QUILLCOUNT_USERBASE_PAIRS_H_
#define QUILLCOUNT_USERBASE_PAIRS_H_

#include <cstddef>
#include <string>

#include "platform/stamp.h"
#include "platform/types.h"
#include "userbase/file_names.h"

namespace qc {

struct UserBasePair {
  const char* live;    // USERS.BBS
  const char* backup;  // USERS.BAK
  size_t recordSize;   // of one user's record in either file
};
constexpr int kPairCount = 3;
// USERS, LASTREAD, USERSXI, in the order the run opens, checks and swaps them.
extern const UserBasePair kUserBasePairs[kPairCount];

// The whole records a file of the pair's of `size` bytes holds.
long WholeRecords(const UserBasePair& pair, FileOffset size);

// The three files of one generation (USERS, LASTREAD, USERSXI, under the
// live names or the .BAK names) by their sizes: the whole records each
// holds, and the bytes of a trailing part of a record, which is no user's.
struct GenerationSizes {
  long records[kPairCount] = {0, 0, 0};
  FileOffset trailing[kPairCount] = {0, 0, 0};
  // The three hold the same number of users: a run reads such a user base,
  // leaving a trailing part out (and saying so).
  bool SameUsers() const;
  // ... and none ends in a trailing part: a whole generation, the one that
  // --restore puts in place and that lets a kept backup go.
  bool Whole() const;
};
GenerationSizes SizesOfGeneration(const FileOffset (&sizes)[kPairCount]);
// Whether three names, as looked at, hold a whole generation: each a
// regular file, and their sizes Whole().
bool IsWholeGeneration(const FileStamp (&files)[kPairCount], const bool (&exists)[kPairCount]);

// The staged and kept names beside a name (file_names.h).
std::string StagedNameOf(const std::string& name);  // USERS.BAK.qc-new
std::string KeptNameOf(const std::string& name);    // USERS.BAK.qc-old

// One rename of a swap.
struct Rename {
  std::string from;
  std::string to;
};
// The three renames that exchange the names of a and b through MAINT.TMP:
// a to MAINT.TMP, b to a, MAINT.TMP to b.
constexpr int kSwapRenameCount = 3;
void SwapRenames(const std::string& a, const std::string& b, Rename (&renames)[kSwapRenameCount]);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_PAIRS_H_
