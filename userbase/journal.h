// The swap journal: written and synced before the first rename of a commit
// (or of --restore), removed once the last step is on the disk. It holds
// what every name involved held when the swap began and the list of steps,
// so that a run finding it can tell how far a swap cut short got, in the
// renameat2 way and in the link + unlink way, and finish it.
//
// The file is text, one record a line, names %-escaped (every byte up to
// the space, 0x7F and '%' as %XX):
//   quillcount swap journal 1
//   purpose commit                                  (or restore)
//   pair 0 USERS.BBS USERS.BAK                      (one line per pair)
//   name USERS.BBS file DEV INO SIZE MTIME-S MTIME-NS    (DEV noted, not compared)
//   name MAINT.TMP absent
//   name text/quills.asc report                     (a report's final name)
//   step check 0 USERS.BBS
//   step rename 0 USERS.BAK USERS.BAK.qc-old
//   step replace - text/quills.asc.qc-new text/quills.asc
//   step unlink - USERS.BAK.qc-old
//   step sync - .
//   end CHECKSUM                                    (FNV-1a of all before it)
#ifndef QUILLCOUNT_USERBASE_JOURNAL_H_
#define QUILLCOUNT_USERBASE_JOURNAL_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/file.h"

namespace qc {

// What a name held: nothing, or a file known by device, inode and size (and
// its modification time, for the check that the BBS did not write to it).
struct NameState {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
};
NameState StateOf(const FileStamp& stamp, bool exists);
// Both absent, or the same file (inode) of the same size. The device is not
// compared: every name of a journal is compared with a name of its own
// directory (a rename never leaves its file system), and a disk can come
// back from a power cut under another device number.
bool SameIdentity(const NameState& a, const NameState& b);

enum class StepKind {
  kCheck,    // the live name `from` still holds the file the run read
  kRename,   // `from` to `to`, never replacing
  kReplace,  // `from` to `to`, replacing whatever is called `to` (reports)
  kUnlink,   // removes `from`
  kSync,     // syncs the directory `from`
};
struct JournalStep {
  StepKind kind = StepKind::kRename;
  int pair = -1;  // 0..2 for a step of a pair of the user base, else -1
  std::string from;
  std::string to;
};

struct JournalName {
  std::string name;
  bool report = false;  // a report's final name: what it held before does not matter
  NameState start;      // what it held when the swap began (not for a report name)
};

enum class JournalPurpose { kCommit, kRestore };

struct Journal {
  JournalPurpose purpose = JournalPurpose::kCommit;
  std::string live[3];    // the pairs: USERS.BBS ...
  std::string backup[3];  // USERS.BAK ...
  std::vector<JournalName> names;
  std::vector<JournalStep> steps;
};

std::string FormatJournal(const Journal& journal);
// False, with the reason in `why`, for anything but a whole journal as
// FormatJournal writes it (a damaged or cut file included), or one whose
// steps do not go with its names.
bool ParseJournal(const std::string& text, Journal& journal, std::string& why);

// A moment of the swap: `done` steps carried out and, when `midLink`, the
// next one (a rename) half done the link + unlink way: both names on the file.
struct SwapMoment {
  size_t done = 0;
  bool midLink = false;
};

enum class Expect {
  kExactly,   // the same identity (or both absent)
  kSameFile,  // exists, on the same device and inode, of any size (a live
              // name whose check is still to come: the check tells)
  kNotThat,   // anything but this file (a report name before its rename)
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
// The first moment whose names are the actual ones; false when there is none
// (the names were changed since the swap was cut short).
bool MatchJournal(const Journal& journal, const NameMap& actual, SwapMoment& moment);

// Writes the journal under its staging name, syncs it, renames it into
// place and syncs the directory. On failure `inPlace` tells whether
// quillcount.journal exists (only the directory sync failed).
Status WriteJournal(FileSystem& fs, const Journal& journal, bool& inPlace);

enum class JournalFound {
  kNone,
  kRead,
  kFailed,      // it could not be looked at or read: `why` is the system's reason
  kUnreadable,  // it is no journal this program wrote whole: `why` says how
};
// Reads quillcount.journal.
JournalFound ReadJournal(FileSystem& fs, Journal& journal, std::string& why);
// Removes quillcount.journal and syncs the directory; `removed` tells
// whether the name is gone (only the sync failed).
Status RemoveJournal(FileSystem& fs, bool& removed);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_JOURNAL_H_
