// What one run holds while it works: its files, the table they are opened
// from, what it found and counted, and what a phase of it ends with.
#ifndef QUILLCOUNT_RUN_RUN_STATE_H_
#define QUILLCOUNT_RUN_RUN_STATE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "assess/assess.h"
#include "assess/settings.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/pretend_file_system.h"
#include "report/bulletin.h"
#include "report/take_care.h"
#include "run/options.h"
#include "run/run.h"
#include "userbase/records.h"
#include "userbase/staged_file.h"
#include "userbase/swap/swap_outcome.h"

namespace qc {

// What a file is to the run.
enum class FileRole {
  kInput,      // read: the live user base and CONFIG.RA
  kRewritten,  // a rewritten user file, staged beside its .BAK name
  kBulletin,   // staged beside its name in the bulletin directory
  kLog,        // RATIO.LOG, staged beside its name
};

constexpr size_t kRunFileCount = 10;

struct RunFiles {
  UserBaseIn in;
  UserBaseOut out;
  File config;
  BulletinPair bulletins;
  File log;
  // Each live file of the user base (by pair) as it was opened: the files
  // the run read, which the swap must still find.
  FileStamp liveRead[3];
  // The staged file of each output, by its place in the table; one that is
  // not handed to the commit is removed.
  StagedFile staged[kRunFileCount];
};

struct RunFile {
  FileRole role;
  // The user base: the pair (userbase/pairs.h) the file is the live file
  // (an input) or the rewritten file (kRewritten) of; -1 otherwise.
  int pair;
  const char* name;       // a file of no pair: opened under it (a bulletin within its directory)
  const char* shownName;  // in messages, for a file of no pair
  FileMode mode;
  File& (*in)(RunFiles&);
};

// The run's files, in the order they are opened, closed and checked.
extern const RunFile kRunFiles[kRunFileCount];

const char* NameOf(const RunFile& entry);
const char* ShownNameOf(const RunFile& entry);
bool IsUserBase(const RunFile& entry);
bool IsOutput(const RunFile& entry);
StagedFile& StagedOf(RunFiles& files, const RunFile& entry);
// The live file of the user base of `pair`.
const RunFile& LiveFile(int pair);

struct Run {
  Run(FileSystem& fileSystem, const DashOptions& dashOptions, const RunSettings& runSettings);

  // What a dry run acts on: its renames and removals (of a swap cut short
  // it completes or undoes as a real run would) are only pretended.
  PretendFileSystem pretend;
  FileSystem& fs;  // the one the run was given, or `pretend` for a dry run
  const DashOptions& dash;
  const RunSettings settings;
  const bool logging;  // Log, and not a dry run
  RunFiles files;
  std::string textPath;        // CONFIG.RA's
  std::string bulletinPrefix;  // each bulletin's name is appended to it
  std::string bulletinDir;     // the directory that holds the bulletins
  RunCounts counts;
  DirectoryLock lock;
  DirectoryLock bulletinLock;  // the bulletin directory's, when it is another one
  bool tempPresent = false;    // MAINT.TMP, found by a dry run
  std::string startedAt;       // local date and time the run started, for the summary
  std::vector<std::string> dryRunNotes;  // the dry run's last summary lines
  SwapOutcome swap;            // what became of the commit, once tried
  bool recovered = false;      // a cut-short swap was dealt with, renaming names
  bool interrupted = false;    // stopped by a signal, which ends the process in the end
  bool keptBackupStays = false;  // a dry run found a kept backup a real run would not remove
  LevelsRead levels;           // for the take-care lines
  std::string completedOn;     // the date of a swap cut short this run completed
};

// How a run ended: which phase, for what reason.
enum class RunEnding {
  kNone,          // not ended (a phase that goes on)
  kNotLocked,     // another process holds the directory
  kLockFailed,    // the directory could not be locked
  kBulletinDirLocked,  // another run holds the bulletin directory
  kRecovery,      // the completion of a swap cut short stopped the run
  kMaintTmp,      // MAINT.TMP is present
  kKeptBackup,    // a previous backup under its kept name may be the only copy of a backup file
  kStatFailed,    // a name could not be looked at: whether MAINT.TMP is there, a live file
  kOpenFailed,    // a file could not be opened
  kOwnerNotKept,  // a staged file could not be given its owner
  kInconsistent,  // the files of the user base disagree on the number of users
  kReadFailed,    // a file of the user base could not be read
  kDryRun,        // a dry run read every user
  kWriteFailed,   // a staged file could not be written
  kLiveChanged,   // the BBS wrote to its user base during the run (or a live file
                  // could not be looked at)
  kGuard,         // --max-delete stopped the run
  kSwap,          // the commit was tried: Run::swap tells what became of it
  kRestore,       // --restore was tried: Run::swap tells what became of it
  kInterrupted,   // a signal stopped the run before the commit: the subject is its
                  // name ("SIGTERM")
};

// How a phase leaves the run: going on, or ending it, for a reason, with a
// message for standard output and an exit status.
struct PhaseResult {
  bool ends = false;
  RunEnding ending = RunEnding::kNone;
  std::string message;
  int status = kExitOk;
  std::string subject;  // the file or name the outcome line names, or a date
};

inline PhaseResult GoOn() { return PhaseResult(); }
PhaseResult EndWith(RunEnding ending, std::string message, int status);
// The same, naming the file (or name, or date) the end is about.
PhaseResult EndWith(RunEnding ending, std::string message, int status, std::string subject);

// An ending signal came (^C, a kill, the terminal gone) and the run has not
// stopped for it yet; the run then stops where it is, as any stop before the
// commit, and the process ends by the signal once the run is over.
bool InterruptNoted(const Run& run);
PhaseResult Interrupted(Run& run);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_RUN_STATE_H_
