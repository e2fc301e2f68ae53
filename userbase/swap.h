// Puts the rewritten user base in place of the live one, keeping the live
// one as the backup generation. A rename never replaces a file, and a swap
// that cannot complete is undone so that the three live names always hold
// one generation.
#ifndef QUILLCOUNT_USERBASE_SWAP_H_
#define QUILLCOUNT_USERBASE_SWAP_H_

#include <string>
#include <vector>

namespace qc {

extern const char* const kTempName;  // MAINT.TMP

struct SwapPair {
  const char* live;       // USERS.BBS
  const char* rewritten;  // USERS.BAK
  const char* what;       // "users", for messages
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

// Swaps the three pairs with SIGINT, SIGTERM, SIGHUP and SIGQUIT held back,
// then syncs the directory.
SwapOutcome SwapUserBase();

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_H_
