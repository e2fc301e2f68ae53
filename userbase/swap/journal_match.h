// Reading the names a swap cut short left: every moment of a journal's
// swap, with what each name holds then, and the moment the names are at.
#ifndef QUILLCOUNT_USERBASE_SWAP_JOURNAL_MATCH_H_
#define QUILLCOUNT_USERBASE_SWAP_JOURNAL_MATCH_H_

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"
#include "userbase/swap/journal.h"

namespace qc {

// A moment of the swap: `done` steps carried out and, when `midLink`, the
// next one (a rename) half done the link + unlink way: both names on the file.
struct SwapMoment {
  size_t done = 0;
  bool midLink = false;
};

enum class Expect {
  kExactly,   // the same identity (or both absent)
  kSameFile,  // exists, the same inode, of any size (a live name: the BBS
              // may have written to it, and the check before its file is
              // moved, or moved back, tells)
  kNotThat,   // anything but this file (a report name before its rename)
  kAnyFile,   // a file, whichever (a live name: the BBS may have replaced it
              // by a file of its own, which the checks then find)
};
struct ExpectedName {
  NameState state;
  Expect how = Expect::kExactly;
};
struct Candidate {
  SwapMoment moment;
  std::map<std::string, ExpectedName> names;
};
// Every moment of the swap with what each name holds then, in order:
// no step done, step 1 half done (when a rename), step 1 done, ...
std::vector<Candidate> SimulateJournal(const Journal& journal);

using NameMap = std::map<std::string, NameState>;
// What every name of the journal holds now (lstat); on failure, the name
// that could not be looked at.
Status LookAtJournalNames(FileSystem& fs, const Journal& journal, NameMap& actual, std::string& failedName);
// The first step from which only reports' renames, removals of files and
// syncs follow, each of which a power cut between the syncs of two
// directories may keep or drop whatever their order: the commit point, or
// the step after the last that moves or makes anything else.
size_t LooseTailOf(const Journal& journal);
// The first moment whose names are the actual ones, or, from the loose
// tail on, the reports' renames and the old backups' removals each done or
// not (a power cut between the syncs of two directories); false when there
// is none (the names were changed since the swap was cut short).
bool MatchJournal(const Journal& journal, const NameMap& actual, SwapMoment& moment);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_JOURNAL_MATCH_H_
