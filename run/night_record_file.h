// The night's record written into its staged file as the night goes: it is
// synced with the rest of the night and put in place by the commit, so a
// night that stops leaves the previous record as it was. A dry run writes
// it into a file that only pretends to keep it.
#ifndef QUILLCOUNT_RUN_NIGHT_RECORD_FILE_H_
#define QUILLCOUNT_RUN_NIGHT_RECORD_FILE_H_

#include <string>
#include <vector>

#include "run/night.h"

namespace qc {

// The option words of the night, for its record.
void NoteNightWords(Run& run, const std::vector<std::string>& words);

// Once the files are open: when, the words, the user base as opened.
void WriteNightRecordHead(Run& run);
// Once every user is read: the counts.
void WriteNightRecordTail(Run& run);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_NIGHT_RECORD_FILE_H_
