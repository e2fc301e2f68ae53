// Puts the rewritten user base in place of the live one, keeping the live
// one as the backup generation. A rename never replaces a file, and a swap
// that cannot complete is undone so that the three live names always hold
// one generation.
#ifndef QUILLCOUNT_USERBASE_SWAP_H_
#define QUILLCOUNT_USERBASE_SWAP_H_

#include <cstddef>
#include <string>
#include <vector>

#include "userbase/file_names.h"

namespace qc {

struct SwapPair {
  const char* live;       // USERS.BBS
  const char* rewritten;  // USERS.BAK
  const char* what;       // "users", for messages
  size_t recordSize;      // of one user's record in either file
};
extern const SwapPair kSwapPairs[3];

// The renames done so far, so that they can be undone, and the one that
// failed.
struct SwapJournal {
  struct Step {
    std::string from;
    std::string to;
  };
  std::vector<Step> done;
  std::string failedFrom, failedTo;
  int error = 0;
};

// Exchanges the names of a and b through MAINT.TMP: a to MAINT.TMP, b to a,
// MAINT.TMP to b. Stops at the first rename that fails and gives false.
bool SwapFiles(const std::string& a, const std::string& b, SwapJournal& journal);

enum class SwapStatus {
  kDone,        // the three pairs are swapped
  kTempPresent, // MAINT.TMP was there: nothing renamed
  kUndone,      // a rename failed; everything was put back
  kBroken,      // a rename failed and not everything could be put back
  kUnsynced,    // the three pairs are swapped, but the directory sync failed
};

struct SwapOutcome {
  SwapStatus status = SwapStatus::kDone;
  std::string message;  // for standard output; empty when kDone
};

// A table of the seven names of the user base (the three pairs and
// MAINT.TMP): which exist, how many whole records each holds, and which of a
// pair is the newer by modification time; then how to put the user base back
// by hand. Shown when a swap was found cut short.
std::string DescribeUserBaseNames();

// MAINT.TMP present and one .BAK name missing: a swap was cut short between
// the second and the third rename of that pair (the .BAK file already under
// the .BBS name, the old .BBS file in MAINT.TMP). Opening the backups would
// create the name MAINT.TMP has to go back to, and empty backups that may
// hold the only copy of a generation. Gives the message that refuses a run
// in that state, or an empty text when the names are in no such state.
std::string CutShortSwapRefusal();

// Swaps the three pairs with SIGINT, SIGTERM, SIGHUP and SIGQUIT held back,
// then syncs the directory.
SwapOutcome SwapUserBase();

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_H_
