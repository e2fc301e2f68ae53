// The last line of every run, dry run and --restore, on the console
// channel: "2026-12-20 04:30:07 quillcount: swapped, 18 deleted, 3 kept
// (status 0)". It starts at column 0 and ends in a line feed, so that a log
// the nights are appended to has one such line per night. Every way a run
// ends is one RunEnd, and its words are made here only.
#ifndef QUILLCOUNT_REPORT_OUTCOME_H_
#define QUILLCOUNT_REPORT_OUTCOME_H_

#include <string>

namespace qc {

enum class RunEnd {
  kSwapped,             // the swap was done: deleted and kept
  kWouldSwap,           // a dry run whose real run would swap
  kStoppedByGuard,      // --max-delete: deleted of read
  kRefusedMaintTmp,     // MAINT.TMP present, no journal explains it
  kKeptBackupStays,     // a previous backup under its kept name may be the only copy
  kInterrupted,         // subject: the signal's name, "SIGTERM"
  kCompletedCutShort,   // a journal's swap completed; subject: its date
  kCutShortNotDone,     // a journal found, its swap not completed; subject: its date
  kLockHeld,            // the BBS directory locked by another process
  kBulletinDirLocked,   // the bulletin directory locked by another process
  kLockFailed,          // the lock could not be asked for
  kOpenFailed,          // subject: the file
  kTextPathRefused,     // CONFIG.RA's text path is no DOS path
  kOwnerNotKept,        // subject: the file
  kInconsistent,        // the three files disagree on the number of users
  kReadFailed,          // subject: the file
  kWriteFailed,         // subject: the file
  kStatFailed,          // subject: the name
  kLiveChanged,         // the BBS wrote to its user base during the run
  kNotSwapped,          // the commit refused before its first rename
  kSwapUndone,          // a rename failed; what was renamed is undone
  kSwapCutShort,        // a rename failed and could not be undone: the journal is kept
  kWrittenByOther,      // a file the swap would have moved was written by another
                        // program: nothing more moved; subject: its name
  kSwapNotSynced,       // swapped, but the directory sync failed
  kSwappedJournalKept,  // swapped, but the journal could not be removed
  kRestored,            // --restore put the other generation in place
  kRestoreRefused,      // --restore renamed nothing
  kCommandLine,         // subject: the word refused
};

struct Outcome {
  RunEnd end = RunEnd::kSwapped;
  int status = 0;
  bool dryRun = false;
  long deleted = 0;
  long usersRead = 0;
  std::string subject;
  // The date of a swap cut short that this run completed before it went on
  // with its own night; empty when there was none.
  std::string completedOn;
};

// The outcome in a few words, without the date and status.
std::string OutcomeText(const Outcome& outcome);
// "WHEN quillcount: TEXT (status N)\n".
std::string OutcomeLine(const std::string& when, const Outcome& outcome);
// The outcome line with the local date and time, on the console channel,
// a line feed first when the screen is not at the start of a line.
void ShowOutcomeLine(const Outcome& outcome);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_OUTCOME_H_
