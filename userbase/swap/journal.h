// The swap journal: written and synced before the first rename of a commit
// (or of --restore), removed once the last step is on the disk. It holds
// what every name involved held when the swap began and the list of steps,
// so that a run finding it can tell how far a swap cut short got, in the
// renameat2 way and in the link + unlink way, and finish it.
//
// The file is text, one record a line, names %-escaped (every byte up to
// the space, 0x7F and '%' as %XX):
//   quillcount swap journal 2
//   purpose commit                                  (or restore)
//   pair 0 USERS.BBS USERS.BAK                      (one line per pair)
//   commit 18                                       (the commit point: the first step of
//                                                   the new generation live)
//   staged 0 USERS.BAK.qc-new                       (a pair's staged file, one line each)
//   undoing 7                                       (only while an undo runs: the steps
//                                                   before 7 are being undone)
//   name USERS.BBS file DEV INO SIZE MTIME-S MTIME-NS CTIME-S CTIME-NS
//                                                   (DEV noted, not compared; a journal of
//                                                   an earlier run may lack the CTIME words)
//   name USERS.BAK.qc-new file ... sum SUM          (a file this run wrote: the sum of
//                                                   its bytes, 16 hex digits)
//   name MAINT.TMP absent
//   name QCKEPT dir                                 (a directory, known by its name alone)
//   name text/quills.asc report                     (a report's final name)
//   step check 0 USERS.BBS
//   step rename 0 USERS.BAK USERS.BAK.qc-old
//   step replace - text/quills.asc.qc-new text/quills.asc
//   step unlink - USERS.BAK.qc-old
//   step mkdir - QCKEPT/20270101.qc-new
//   step rmdir - QCKEPT/20261231.qc-old
//   step sync - .
//   end CHECKSUM                                    (FNV-1a of all before it)
// A journal of the first version (header "... journal 1") has no commit,
// staged or sum words: the commit point and the staged files are told
// from its steps (CompleteJournal), and its files by their stamps alone.
#ifndef QUILLCOUNT_USERBASE_SWAP_JOURNAL_H_
#define QUILLCOUNT_USERBASE_SWAP_JOURNAL_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/content_sum.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "userbase/pairs.h"

namespace qc {

// What a name held: nothing, or a file known by its stamp (of which the
// device is noted, not compared, and mode and owner not kept) and, for the
// check that no other program wrote to it, its status-change time where
// that is known.
struct NameState : FileStamp {
  bool exists = false;
  bool ctimeKnown = false;  // a journal of an earlier version does not have it
  // A directory: known as one under its name, whatever its inode (a power
  // cut that takes back its removal gives it another), its size or times
  // (its names change them).
  bool directory = false;
  // A file this run wrote: the sum of its bytes, which tells it from one
  // another program wrote to whatever its times say.
  KnownSum sum;
};
NameState StateOf(const FileStamp& stamp, bool exists);
// Whether `now` is the file `expected` stands for, unwritten since, by the
// one rule of platform/stamp.h: both absent, both directories, or that
// rule, the status-change time compared where `withCtime` and both know it.
bool Unwritten(const NameState& expected, const NameState& now, bool withCtime);
// Both absent, both directories, or the same file (inode) of the same size
// (neither a directory). The device is not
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
  kMkdir,    // makes the directory `from`, which nothing is called
  kRmdir,    // removes the directory `from`, empty by then
};
struct JournalStep {
  StepKind kind = StepKind::kRename;
  int pair = -1;  // 0..2 for a step of a pair of the user base, else -1
  std::string from;
  std::string to;
};

// What a step does to the names: the one description of the steps that the
// plan, the runner and its undo, the checks of a journal read back, the
// matching of its moments and the account of a recovery all go by.
struct StepEffect {
  bool movesFrom = false;    // `from`'s file goes to `to`
  bool removesFrom = false;  // `from` holds nothing afterwards
  bool undone = false;       // renamed back when the swap is undone; can be
                             // found half done, the link + unlink way
  bool needsFrom = false;    // `from` must hold a file when the step comes
  bool makesFrom = false;    // `from` holds a new directory afterwards
};
StepEffect EffectOf(StepKind kind);

// Carries `step` out on a table of what each name holds (any value type:
// a default value is "nothing", `made` what a directory made holds). A
// directory renamed takes the names in it along.
template <typename Names>
void ApplyStep(Names& names, const JournalStep& step,
               const typename Names::mapped_type& made = typename Names::mapped_type()) {
  using Value = typename Names::mapped_type;
  const StepEffect effect = EffectOf(step.kind);
  if (effect.makesFrom) names[step.from] = made;
  if (!effect.removesFrom) return;
  const Value moved = names[step.from];
  names[step.from] = Value();
  if (!effect.movesFrom) return;
  names[step.to] = moved;
  const std::string under = step.from + "/";
  std::vector<std::pair<std::string, Value>> inside;
  for (auto& entry : names) {
    if (entry.first.compare(0, under.size(), under) != 0) continue;
    inside.push_back({step.to + entry.first.substr(step.from.size()), entry.second});
    entry.second = Value();
  }
  for (const auto& entry : inside) names[entry.first] = entry.second;
}

struct JournalName {
  std::string name;
  bool report = false;  // a report's final name: what it held before does not matter
  NameState start;      // what it held when the swap began (not for a report name)
};

enum class JournalPurpose { kCommit, kRestore };

struct Journal {
  JournalPurpose purpose = JournalPurpose::kCommit;
  std::string live[kPairCount];    // the pairs: USERS.BBS ...
  std::string backup[kPairCount];  // USERS.BAK ...
  std::vector<JournalName> names;
  std::vector<JournalStep> steps;
  // The first step after the steps of the pairs: from there on the new
  // generation is live, and a failure is finished by the next run, not
  // undone.
  size_t commitPoint = 0;
  // Whether each pair's new file was staged beside its backup (a commit),
  // and under which name, or the pair's two files are only exchanged
  // (--restore).
  bool staged[kPairCount] = {false, false, false};
  std::string stagedName[kPairCount];
  // Written again before the first rename back of an undo: the steps up to
  // `undoFrom` are being undone, last first. A later run finishes the undo
  // from wherever the names are.
  bool undoing = false;
  size_t undoFrom = 0;
  // Not written: the owner and group the journal's file gets where the
  // process can give them (USERS.BBS's; a journal read back, its own).
  bool ownerKnown = false;
  UserId owner = 0;
  GroupId group = 0;
};

// A journal of the first version: sets the commit point and the staged
// files from the steps.
void CompleteJournal(Journal& journal);

std::string FormatJournal(const Journal& journal);

// The staged files of the journal: each staged pair's new file, each
// report's, and each other file of this run's (one with a sum) that a step
// after the commit point renames.
std::vector<std::string> StagedNamesOf(const Journal& journal);
// The journal of a swap not begun, with what each of its names holds now
// (the sums of the run's files kept): written again for the names as an
// undo left them, so that the next run tries the swap again from there.
Journal WithNamesAsNow(FileSystem& fs, const Journal& journal);

// What is wrong with a file that is no journal this program wrote whole.
enum class JournalDefect {
  kNone,
  kNotRegular,     // it is no regular file
  kTooLarge,
  kNoEnd,          // cut short: no end line
  kChecksum,       // damaged or changed
  kHeader,         // it does not begin as a journal of this version does
  kBadLine,        // `detail`: the line that cannot be read
  kNoPurposeOrPair,
  kNameTwice,      // `detail`: the name
  kUnlistedName,   // a step of `kind` names a file the journal does not list
  kNothingUnder,   // a step of `kind` finds nothing under `detail`
  kRenameOver,     // a rename would replace `detail`
  kReplaceOther,   // a replace would replace `detail`, which is no report
  kPairAfterCommit,  // a step of a pair comes after the commit point
};
struct JournalFault {
  JournalDefect defect = JournalDefect::kNone;
  std::string detail;
  StepKind kind = StepKind::kRename;
};
// The word a step kind is written as ("rename").
const char* StepKindWord(StepKind kind);

// False, with what is wrong in `fault`, for anything but a whole journal as
// FormatJournal writes it (a damaged or cut file included), or one whose
// steps do not go with its names.
bool ParseJournal(const std::string& text, Journal& journal, JournalFault& fault);

// Writes the journal under its staging name (with its owner, where the
// process can give it), syncs it, renames it into place and syncs the
// directory. On failure `inPlace` tells whether
// quillcount.journal exists (only the directory sync failed).
Status WriteJournal(FileSystem& fs, const Journal& journal, bool& inPlace);
// Puts `journal` in place of the one there, the same way (a failure leaves
// that one as it was).
Status RewriteJournal(FileSystem& fs, const Journal& journal);

enum class JournalFound {
  kNone,
  kRead,
  kFailed,      // it could not be looked at (`statFailed`) or read: `error`
  kUnreadable,  // it is no journal this program wrote whole: `fault` says how
};
struct JournalRead {
  JournalFound found = JournalFound::kNone;
  bool statFailed = false;
  int error = 0;
  JournalFault fault;
};
// Reads quillcount.journal.
JournalRead ReadJournal(FileSystem& fs, Journal& journal);
// Removes quillcount.journal and syncs the directory; `removed` tells
// whether the name is gone (only the sync failed).
Status RemoveJournal(FileSystem& fs, bool& removed);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SWAP_JOURNAL_H_
