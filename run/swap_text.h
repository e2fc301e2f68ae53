// What the run says of a swap of the user base, and the exit status it
// ends with: the commit and --restore (the completion of a swap cut short:
// run/recovery_text.h).
#ifndef QUILLCOUNT_RUN_SWAP_TEXT_H_
#define QUILLCOUNT_RUN_SWAP_TEXT_H_

#include <string>

#include "userbase/swap/swap_outcome.h"

namespace qc {

struct SwapReport {
  std::string message;  // for standard output; empty when all went well
  int status = 0;       // the run's exit status
  bool stops = true;    // a recovery that undid the swap lets the run go on
  // A swap cut short was completed: the run stops there (status 0), but
  // --restore goes on to exchange the generations.
  bool completedCutShort = false;
};

// A run's commit or --restore: status 0 when done; 1 when nothing changed
// (refused, the live user base changed, the journal not written, or, for
// --restore, a rename failed and was undone); 255 when a refusal leaves the
// names in a state to look at, or a rename failed: undone, or, when that
// could not be done, the journal kept for the next run.
SwapReport ReportSwap(FileSystem& fs, const SwapOutcome& outcome);

// What became of a journal's steps, whoever carried them out; ReportSwap
// is this with the account of a --restore that was done.
SwapReport ReportSteps(FileSystem& fs, const SwapOutcome& outcome);

// The name a check of a swap's steps found changed (or could not look at).
const std::string& ChangedName(const FailedStep& failed);
// Whether `name` is one of the user base's live names (USERS.BBS ...).
bool IsLiveName(const std::string& name);

// The summary's line for a commit.
std::string SwapLine(const SwapOutcome& outcome);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_SWAP_TEXT_H_
