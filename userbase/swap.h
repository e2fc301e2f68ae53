// The pairs of the user base and the swap of a pair's names through
// MAINT.TMP, which userbase/commit carries out; the table of names shown
// when the user base is found spread over them.
#ifndef QUILLCOUNT_USERBASE_SWAP_H_
#define QUILLCOUNT_USERBASE_SWAP_H_

#include <cstddef>
#include <string>

#include "platform/file_system.h"
#include "userbase/file_names.h"

namespace qc {

// The staged and kept names beside a name (file_names.h).
std::string StagedNameOf(const std::string& name);  // USERS.BAK.qc-new
std::string KeptNameOf(const std::string& name);    // USERS.BAK.qc-old

struct SwapPair {
  const char* live;       // USERS.BBS
  const char* rewritten;  // USERS.BAK
  const char* what;       // "users", for messages
  size_t recordSize;      // of one user's record in either file
};
extern const SwapPair kSwapPairs[3];

// "  NAME" padded to the column where a table of names says what it holds.
std::string NameColumn(const std::string& name);

// One rename of a swap.
struct Rename {
  std::string from;
  std::string to;
};
// The three renames that exchange the names of a and b through MAINT.TMP:
// a to MAINT.TMP, b to a, MAINT.TMP to b.
void SwapRenames(const std::string& a, const std::string& b, Rename (&renames)[3]);

// A table of the seven names of the user base (the three pairs and
// MAINT.TMP): which exist, how many whole records each holds, and which of a
// pair is the newer by modification time; then how to put the user base back
// by hand. Shown when a swap was found cut short.
std::string DescribeUserBaseNames(FileSystem& fs);

// MAINT.TMP present and one .BAK name missing: a swap was cut short between
// the second and the third rename of that pair (the .BAK file already under
// the .BBS name, the old .BBS file in MAINT.TMP). Opening the backups would
// create the name MAINT.TMP has to go back to, and empty backups that may
// hold the only copy of a generation. Gives the message that refuses a run
// in that state, or an empty text when the names are in no such state.
std::string CutShortSwapRefusal(FileSystem& fs);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_H_
