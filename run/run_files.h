// Opening, checking and closing the run's files: the live user base read
// and the stamps it had, the staged outputs and whose owner they get.
#ifndef QUILLCOUNT_RUN_RUN_FILES_H_
#define QUILLCOUNT_RUN_RUN_FILES_H_

#include <string>

#include "run/night.h"

namespace qc {

// A run without Log writes no RATIO.LOG. A dry run opens the inputs the
// real run opens, and looks at where the real run would create each of its
// outputs instead of creating it.
bool Opens(const Run& run, const RunFile& entry);
std::string PathOf(const Run& run, const RunFile& entry);

// Opens one of the run's files where it belongs. An input must be a regular
// file; its stamp is taken as it is opened. An output is staged beside its
// name and gets the owner and mode of the file it stands for: a rewritten
// file those of its live partner, a bulletin or RATIO.LOG those of the
// regular file it replaces (a new one the usual mode, and the owner and
// group of USERS.BBS where the run can give them). A dry run creates
// nothing: it asks the file system whether the create and the owner would
// succeed.
PhaseResult OpenRunFile(Run& run, const RunFile& entry);

// On the way out: every staged file that was not handed to the commit is
// removed, every other file closed.
void CloseAll(RunFiles& files);

// The live files of the user base as the run read them.
GenerationSizes SizesRead(const RunFiles& files);
std::string InconsistentMessage(const GenerationSizes& read);

// The first input whose read failed, as the end of the run; none: going on.
PhaseResult ReadFailure(Run& run);
// Whether a file the run reads failed: its users were not all read.
bool ReadFailed(Run& run);

// The live files must be as they were read, both the open files and the
// names: otherwise the BBS wrote to its user base while the run worked, and
// the swap would lose that.
PhaseResult LiveChanged(Run& run, const char* when = "while the run worked");

}  // namespace qc

#endif  // QUILLCOUNT_RUN_RUN_FILES_H_
