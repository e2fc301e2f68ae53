/*
 * Turns the way a run ended into one line of text. RealText words the ending itself, OutcomeText
 * puts what came before it and the dry-run mark in front, and OutcomeLine adds the time and the
 * status. ShowOutcomeLine puts that same line on the console, stamped with the time of showing.
 */
#include "report/outcome.h"

#include "platform/process.h"
#include "platform/screen.h"
#include "report/console.h"

namespace qc {
namespace {

std::string Num(long value) { return std::to_string(value); }

// `subject` is what the ending concerns, and its meaning changes with `end`: the thing that
// interrupted, the file that failed, or the detail of a refused command line. The switch has no
// default, so a compiler can warn of a RunEnd without a case; such a value falls through to
// "ended".
std::string RealText(const Outcome& o) {
  switch (o.end) {
    // With 120 users read and 20 deleted this gives "swapped, 20 deleted, 100 kept".
    case RunEnd::kSwapped:
    case RunEnd::kWouldSwap:
      return (o.end == RunEnd::kWouldSwap ? "would swap, " : "swapped, ") + Num(o.deleted) +
             " deleted, " + Num(o.usersRead - o.deleted) + " kept";
    case RunEnd::kStoppedByGuard:
      // Here the second number is the total read, not the users kept.
      return "stopped by the guard, " + Num(o.deleted) + " of " + Num(o.usersRead) +
             " users to delete";
    case RunEnd::kRefusedMaintTmp: return "refused: MAINT.TMP";
    case RunEnd::kKeptBackupStays: return "refused: a kept backup may be the only copy";
    case RunEnd::kInterrupted: return "interrupted by " + o.subject;
    case RunEnd::kCompletedCutShort:
      return (o.dryRun ? "a real run completes the swap cut short on "
                       : "completed the swap cut short on ") +
             o.subject;
    case RunEnd::kCutShortNotDone:
      // The subject may be empty here, and then " on " is left out with it.
      return "could not complete the swap cut short" + (o.subject.empty() ? "" : " on " + o.subject);
    case RunEnd::kLockHeld: return "stopped: the directory is locked by another process";
    case RunEnd::kBulletinDirLocked:
      return "stopped: the bulletin directory is locked by another process";
    case RunEnd::kLockFailed: return "stopped: unable to lock the directory";
    case RunEnd::kOpenFailed: return "stopped: unable to open " + o.subject;
    case RunEnd::kTextPathRefused: return "stopped: the text path in CONFIG.RA holds a control byte";
    case RunEnd::kOwnerNotKept: return "stopped: unable to keep the owner of " + o.subject;
    case RunEnd::kInconsistent: return "stopped: the user base is inconsistent";
    case RunEnd::kReadFailed: return "stopped: unable to read " + o.subject;
    case RunEnd::kWriteFailed: return "stopped: unable to write " + o.subject;
    case RunEnd::kStatFailed: return "stopped: unable to stat " + o.subject;
    case RunEnd::kLiveChanged: return "stopped: the BBS wrote to its user base during the run";
    case RunEnd::kNotSwapped: return "stopped: nothing was swapped";
    case RunEnd::kSwapUndone: return "swap failed and was undone";
    case RunEnd::kSwapCutShort: return "swap cut short: the next run completes it";
    case RunEnd::kWrittenByOther:
      return "swap stopped: another program wrote to " + o.subject + ", nothing of it lost";
    case RunEnd::kSwapNotSynced: return "swapped, but the directory sync failed";
    case RunEnd::kSwappedJournalKept: return "swapped, but quillcount.journal could not be removed";
    case RunEnd::kRestored: return "restored the other generation";
    case RunEnd::kRestoreRefused: return "restore refused: nothing was restored";
    case RunEnd::kCommandLine: return "refused: the command line (" + o.subject + ")";
  }
  return "ended";
}

}  // namespace

std::string OutcomeText(const Outcome& outcome) {
  std::string text = RealText(outcome);
  // A run may first complete an earlier swap and then end in its own way, so both are told. When
  // completing it was the whole outcome, RealText has already said so and the prefix would repeat
  // it.
  if (!outcome.completedOn.empty() && outcome.end != RunEnd::kCompletedCutShort) {
    text = "completed the swap cut short on " + outcome.completedOn + ", then " + text;
  }
  // The mark goes on last, so it stands before the "completed ..., then" part as well.
  return outcome.dryRun ? "dry run: " + text : text;
}

std::string OutcomeLine(const std::string& when, const Outcome& outcome) {
  return when + " quillcount: " + OutcomeText(outcome) + " (status " +
         std::to_string(outcome.status) + ")\n";
}

void ShowOutcomeLine(const Outcome& outcome) {
  ConsoleNormalColours();
  // A line left unfinished on the screen is ended first, so that the outcome starts at the left
  // edge; at a line start no blank line is added.
  ConsoleWrite((ScreenAtLineStart() ? "" : "\n") + OutcomeLine(LocalTimestamp(), outcome));
}

}  // namespace qc
