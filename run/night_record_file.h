// The night's record written into its staged file once every user is read:
// it is synced with the rest of the night and put in place by the commit,
// so a night that stops leaves the previous record as it was.
#ifndef QUILLCOUNT_RUN_NIGHT_RECORD_FILE_H_
#define QUILLCOUNT_RUN_NIGHT_RECORD_FILE_H_

#include <string>
#include <vector>

#include "run/run_state.h"

namespace qc {

// The option words of the night, for its record.
void NoteNightWords(Run& run, const std::vector<std::string>& words);

// Completes Run::night (when, counts, the user base read) and writes it. A
// dry run writes nothing.
void WriteNightRecord(Run& run);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_NIGHT_RECORD_FILE_H_
