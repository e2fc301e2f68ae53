// What the run says of a swap of the user base: the commit and --restore
// (the completion of a swap cut short: run/recovery_text.h). The ending,
// and so the exit status, is the swap's verdict (run/verdict.h).
#ifndef QUILLCOUNT_RUN_SWAP_TEXT_H_
#define QUILLCOUNT_RUN_SWAP_TEXT_H_

#include <string>

#include "platform/file_system.h"
#include "run/verdict.h"
#include "userbase/swap/swap_outcome.h"

namespace qc {

// The last line of a --restore that changed nothing.
extern const char* const kNothingRestored;

// A run's commit or --restore: its ending, with the message for standard
// output (empty when all went well) and the failed call.
PhaseResult ReportSwap(FileSystem& fs, const SwapOutcome& outcome);

// What became of a journal's steps, whoever carried them out; ReportSwap
// is this with the account of a --restore that was done. A recovery that
// undid the swap so that the BBS's write is kept (or any it may have made)
// goes on (Ending::kNone).
PhaseResult ReportSteps(FileSystem& fs, const SwapOutcome& outcome);

// The name a check of a swap's steps found changed (or could not look at).
const std::string& ChangedName(const FailedStep& failed);
// A live file the run that was cut short left half renamed, with no sum of
// its bytes (StepStopped::kUntold): that whether it was written to since
// cannot be told, in one sentence of two lines.
std::string HalfRenamedText(const FailedStep& failed);
// The directory of the kept generation a --restore=NAME exchanges with the
// live one ("QCKEPT/20270101"), or empty for the .BAK generation; and the
// generation's name ("20270101").
std::string KeptDirOf(const Journal& journal);
std::string KeptGenerationOf(const Journal& journal);
// Whether `name` is one of the user base's live names (USERS.BBS ...).
bool IsLiveName(const std::string& name);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_SWAP_TEXT_H_
