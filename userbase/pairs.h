// The three pairs of the user base: each live file and the rewritten file
// that becomes its backup, and the names a swap uses beside them. The one
// table of them, shared by the run, the swap and --restore.
#ifndef QUILLCOUNT_USERBASE_PAIRS_H_
#define QUILLCOUNT_USERBASE_PAIRS_H_

#include <cstddef>
#include <string>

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
// Whether files of these sizes (USERS, LASTREAD, USERSXI) make one whole
// generation of the user base: each holds whole records only, all three
// the same number of users (--restore's rule for both generations).
bool IsWholeGeneration(const FileOffset (&sizes)[kPairCount]);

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
