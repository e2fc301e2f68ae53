// The tables of names shown when a swap of the user base was found cut
// short or could not be undone: what each name holds now.
#ifndef QUILLCOUNT_RUN_NAME_TABLES_H_
#define QUILLCOUNT_RUN_NAME_TABLES_H_

#include <string>

#include "platform/file_system.h"
#include "userbase/swap/journal.h"

namespace qc {

// "  NAME" padded to the column where a table of names says what it holds.
std::string NameColumn(const std::string& name);

// A table of the seven names of the user base (the three pairs and
// MAINT.TMP): which exist, how many whole records each holds, and which of a
// pair is the newer by modification time, and the .qc-old and .qc-new names
// a run cut short left; then how to put the user base back by hand, every
// one of those names included.
std::string DescribeUserBaseNames(FileSystem& fs);

// What each of the journal's names holds now, told by what they held when
// its swap began: one line each; a file written since says so, and the one
// `written` names as another program's write.
std::string DescribeJournalNames(FileSystem& fs, const Journal& journal,
                                 const std::string& written = "");

}  // namespace qc

#endif  // QUILLCOUNT_RUN_NAME_TABLES_H_
