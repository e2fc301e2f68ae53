// What the run says when one of its files cannot be opened or given its
// owner: the host's own line, then what the name is or the system's error,
// where, and a hint where one helps.
#ifndef QUILLCOUNT_RUN_OPEN_FAILURE_H_
#define QUILLCOUNT_RUN_OPEN_FAILURE_H_

#include <string>
#include <vector>

#include "platform/file.h"
#include "run/night.h"

namespace qc {

// The failed open of `entry` under `path` with `error`.
std::string OpenFailureMessage(const Run& run, const RunFile& entry, const std::string& path,
                               int error);
// How that failed open ends the run: an output whose staged file could not
// be created is named by that file, as the message names it.
PhaseResult OpenFailed(const Run& run, const RunFile& entry, const std::string& path, int error,
                       std::string message);

// The other inputs of the run that are missing but exist in another
// letter case (as after a copy from a DOS disk), one line each: all of them
// at once, not one run each. Empty when there is none.
std::string OtherInputsInOtherCase(const Run& run, const RunFile& failed);

// A new file that cannot get the owner of the file it stands for would take
// the user base (or a bulletin) away from the BBS's user. `owners`: the
// file whose owner it is first, then any that go with it (the rest of the
// user base).
std::string OwnerFailure(const std::string& what, const std::string& of, const FileStamp& owner,
                         int error, const std::vector<std::string>& owners);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_OPEN_FAILURE_H_
