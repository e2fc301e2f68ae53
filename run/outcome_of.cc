/*
 * Turns the result that ended a run into a Verdict, and the Verdict into the words shown for it.
 * VerdictOf copies the phase's result and adds the signal, the counts and the earlier swap that
 * was completed first. OutcomeText picks Words or RecoveryWords by the actor and puts the
 * circumstances around them, while SwapLineOf words the same ending for the summary on its own.
 * ShowOutcome reads the noted signal once more before it prints. A new ending needs its words in
 * each of these switches where it can occur, or it falls to their general answer.
 */
#include "run/outcome_of.h"

#include "platform/process.h"
#include "report/outcome.h"
#include "run/phases.h"
#include "run/swap_text.h"
#include "userbase/file_names.h"

namespace qc {

// Leaves the dry run mark, counts, guard and completedOn at their initial values; the overload
// that takes the Run fills them in.
Verdict VerdictOf(const PhaseResult& result, int signal) {
  Verdict verdict;
  verdict.ending = result.ending;
  verdict.actor = result.actor;
  verdict.subject = result.subject;
  verdict.cause = result.cause;
  verdict.undoCause = result.undoCause;
  verdict.date = result.date;
  // Comes after the ending is set, because without a signal the status is derived from it.
  EndsBy(verdict, signal);
  return verdict;
}

// Sets signal and status together so that they cannot disagree, and may be called again when a
// later signal is noted. Signal 15 gives status 143; signal 0 gives the ending's own status.
void EndsBy(Verdict& verdict, int signal) {
  verdict.signal = signal;
  verdict.status = signal != 0 ? 128 + signal : StatusOf(verdict.ending);
}

Verdict VerdictOf(const Run& run, const PhaseResult& result) {
  Verdict verdict = VerdictOf(result, NotedEndingSignal());
  verdict.dryRun = run.dash.dryRun;
  verdict.deleted = run.counts.deleted;
  verdict.usersRead = run.counts.usersRead;
  // Stays unset without a limit on deletions; the guard's swap line is what uses it.
  if (run.dash.hasMaxDelete) verdict.guard = GuardText(run.dash);
  verdict.completedOn = run.completedOn;
  return verdict;
}

namespace {

std::string Num(long value) { return std::to_string(value); }

// ": the failed call", where one is known.
std::string Because(const Verdict& v) { return v.cause.empty() ? "" : ": " + v.cause; }

// The failed call, said in the swap line and the recovery's words.
std::string Cause(const Verdict& v) { return v.cause.empty() ? "a step failed" : v.cause; }

// "the failed call; ", where one came before what follows.
std::string Then(const Verdict& v) { return v.cause.empty() ? "" : v.cause + "; "; }

// " (the failed call of the undo)", where one is known.
std::string Undo(const Verdict& v) { return v.undoCause.empty() ? "" : " (" + v.undoCause + ")"; }

std::string On(const std::string& date) { return date.empty() ? "" : " on " + date; }

// A missing subject is put down to the BBS as well, so the wording that names a file has a name to
// show.
bool ByTheBbs(const Verdict& v) { return v.subject.empty() || IsLiveName(v.subject); }

// With 100 users read and 8 deleted this gives "8 deleted, 92 kept". The counts come from the Run,
// so a verdict made from the result alone has none to show.
std::string Counted(const Verdict& v) {
  return Num(v.deleted) + " deleted, " + Num(v.usersRead - v.deleted) + " kept";
}

// The subject is a file name for many endings, but for others a generation, a signal's name or the
// rest of a sentence ("unable to " + s), so whoever sets the ending has to set a subject that fits
// its wording here.
std::string Words(const Verdict& v) {
  const std::string& s = v.subject;
  // A restore goes through the same swap endings, so only the noun and the participle change with
  // the actor.
  const std::string swap = v.actor == SwapActor::kRestore ? "restore" : "swap";
  const std::string swapped = v.actor == SwapActor::kRestore ? "restored" : "swapped";
  switch (v.ending) {
    // Leaves the switch for the general "ended" at the bottom, as does a value without a case.
    case Ending::kNone: break;
    case Ending::kSwapped: return "swapped, " + Counted(v);
    case Ending::kWouldSwap: return "would swap, " + Counted(v);
    case Ending::kRestored:
      return s.empty() ? "restored the other generation"
                       : "restored generation " + s + ", the one it replaced kept as " + s;
    case Ending::kListed: return "listed " + s;
    // A dry run only announces the completion; OutcomeText then puts "dry run: " before it.
    case Ending::kCompletedCutShort:
      return (v.dryRun ? "a real run completes the swap cut short" : "completed the swap cut short") +
             On(v.date);
    case Ending::kLockHeld: return "stopped: the directory is locked by another process";
    case Ending::kBulletinDirLocked:
      return "stopped: the bulletin directory is locked by another process";
    case Ending::kLockFailed: return "stopped: unable to lock the directory";
    case Ending::kOwnerNotBecome: return "stopped: unable to " + s;
    case Ending::kKeptBackupStays: return "refused: a kept backup may be the only copy";
    case Ending::kStatFailed: return "stopped: unable to stat " + s;
    case Ending::kOpenFailed: return "stopped: unable to open " + s;
    case Ending::kCreateFailed: return "stopped: unable to create " + s;
    case Ending::kTextPathRefused: return "stopped: the text path in CONFIG.RA holds a control byte";
    case Ending::kOwnerNotKept: return "stopped: unable to keep the owner of " + s;
    case Ending::kInconsistent: return "stopped: the user base is inconsistent";
    case Ending::kReadFailed: return "stopped: unable to read " + s;
    case Ending::kWriteFailed: return "stopped: unable to write " + s;
    case Ending::kLiveChanged:
      return ByTheBbs(v) ? "stopped: the BBS wrote to its user base during the run"
                         : "stopped: another program wrote to " + s + " during the run";
    case Ending::kGuard:
      return "stopped by the guard, " + Num(v.deleted) + " of " + Num(v.usersRead) +
             " users to delete";
    case Ending::kInterrupted: return "interrupted by " + s;
    case Ending::kOursMissing: return "stopped: " + s + ", this run's file, is missing";
    case Ending::kKeptInTheWay: return "stopped: " + s + " is in the way";
    case Ending::kKeptDirNotDir: return "stopped: " + s + " is not a directory";
    case Ending::kKeptDirNotWritable: return "stopped: no generation can be kept in " + s;
    case Ending::kRestoreMissing: return "restore refused: " + s + " is missing";
    case Ending::kRestoreNotRegular: return "restore refused: " + s + " is not a regular file";
    case Ending::kRestoreUneven:
      return "restore refused: a generation's files hold different numbers of records";
    case Ending::kRestoreNotWhole: return "restore refused: generation " + s + " is not whole";
    case Ending::kRestoreNotOurs: return "restore refused: " + s + " is not a generation as this program kept it";
    case Ending::kJournalNotWritten: return "stopped: unable to write " + std::string(kJournalName);
    case Ending::kMaintTmp: return "refused: MAINT.TMP";
    case Ending::kJournalUnusable: return "refused: " + std::string(kJournalName) + " cannot be used";
    case Ending::kJournalUnmatched:
      return "refused: the names match no moment of " + std::string(kJournalName);
    // Unlike kJournalNotWritten, this ending leaves a swap begun, which the next run has to
    // complete.
    case Ending::kJournalKeptUnwritten:
      return swap + " cut short: unable to write " + kJournalName + "; the next run completes it";
    case Ending::kSwapNotSynced: return swapped + ", but the directory sync failed";
    case Ending::kSwapJournalKept:
      return swapped + ", but " + kJournalName + " could not be removed: the next run removes it";
    // The four endings from here to kSwapCutShort tell how far the way back went: undone, undone
    // with the journal left behind, undo failed, or cut short with no word of an undo. Each stays
    // a full sentence when no cause is known, because Because then adds nothing.
    case Ending::kSwapUndone: return swap + " failed and was undone" + Because(v);
    case Ending::kSwapUndoneJournalKept:
      return swap + " failed and was undone" + Because(v) + "; the next run removes " + kJournalName;
    case Ending::kSwapNotUndone:
      return swap + " cut short" + Because(v) + ", and it could not be undone" + Undo(v) +
             "; the next run completes it";
    case Ending::kSwapCutShort: return swap + " cut short" + Because(v) + "; the next run completes it";
    // The failed call goes first here, through Then, because the other program's write is what
    // stopped the swap.
    case Ending::kWrittenByOther:
      return swap + " stopped: " + Then(v) + "another program wrote to " + s + ", nothing of it lost";
    // Reached for an actor other than the recovery, whose own wording RecoveryWords gives.
    case Ending::kRecoveryUndone:
      return "swap cut short" + Because(v) + "; undone, the next run tries again";
    case Ending::kCommandLine: return "refused: the command line (" + s + ")";
  }
  return "ended";
}

// The completion of a swap an earlier run left cut short, stopped: what
// stopped it.
std::string RecoveryWords(const Verdict& v) {
  // The endings fall into two groups: those after which the swap is complete, with at most some
  // tidying left, and those that open with notDone. The latter ends in a colon and needs words
  // after it, so Cause is used, which says "a step failed" when no call is known, and not Because,
  // which could be empty.
  const std::string completed = "completed the swap cut short" + On(v.date);
  const std::string notDone = "could not complete the swap cut short" + On(v.date) + ": ";
  switch (v.ending) {
    // Words already tells a dry run from a real one for this ending.
    case Ending::kCompletedCutShort: return Words(v);
    case Ending::kSwapNotSynced: return completed + ", but the directory sync failed";
    case Ending::kSwapJournalKept:
      return completed + ", but " + kJournalName + " could not be removed: the next run removes it";
    case Ending::kStatFailed: return notDone + "unable to stat " + v.subject;
    case Ending::kJournalUnusable: return notDone + kJournalName + " cannot be used";
    case Ending::kJournalUnmatched: return notDone + "the names match no moment of it";
    case Ending::kWrittenByOther:
      return notDone + Then(v) + "another program wrote to " + v.subject + ", nothing of it lost";
    case Ending::kSwapCutShort: return notDone + Cause(v) + "; the next run completes it";
    case Ending::kSwapNotUndone:
      return notDone + Cause(v) + ", and it could not be undone" + Undo(v) + "; the next run completes it";
    case Ending::kRecoveryUndone: return notDone + Cause(v) + "; undone, the next run tries again";
    case Ending::kSwapUndoneJournalKept:
      return notDone + Cause(v) + "; undone, the next run removes " + kJournalName;
    // An ending without a wording of its own here reads as it would outside the recovery.
    default: return Words(v);
  }
}

}  // namespace

// Builds from the inside out: the ending's words, the earlier completion before them, the signal
// after them, and the dry run mark in front of it all. A run that first completed a swap and was
// then signalled reads "completed the swap cut short on <date>, then swapped, 8 deleted, 92 kept,
// then ended by <signal>".
std::string OutcomeText(const Verdict& verdict) {
  std::string text = verdict.actor == SwapActor::kRecovery ? RecoveryWords(verdict) : Words(verdict);
  // When the completion is itself the ending, the words already say so, and the prefix would say
  // it twice.
  if (!verdict.completedOn.empty() && verdict.ending != Ending::kCompletedCutShort) {
    text = "completed the swap cut short on " + verdict.completedOn + ", then " + text;
  }
  // The process ends by a signal that came once the run could no longer
  // stop for it (during the commit, say): the first words stay the run's.
  if (verdict.signal != 0 && verdict.ending != Ending::kInterrupted) {
    text += ", then ended by " + EndingSignalName(verdict.signal);
  }
  return verdict.dryRun ? "dry run: " + text : text;
}

// Replaces the signal and status that VerdictOf set, since a signal may have been noted in
// between. The change is made in the caller's verdict, so what it holds afterwards is what the
// line showed. The hold is not used in the body; asking for it makes the caller have one.
void ShowOutcome(Verdict& verdict, const SignalHold& /*held*/) {
  EndsBy(verdict, NotedEndingSignal());
  ShowOutcomeLine(OutcomeText(verdict), verdict.status);
}

// Each line opens with the state of the user base: done, nothing swapped, cut short or stopped.
// The actor is not looked at, so the wording is that of a run's own swap.
std::string SwapLineOf(const Verdict& v) {
  const std::string nothing = "nothing was swapped: ";
  // Goes with the endings that leave the swap to the next run; an ending that removes the journal
  // or never wrote it must not use this text.
  const std::string kept = std::string(kJournalName) + " is kept, and the next run completes the swap (see above)";
  const std::string& s = v.subject;
  switch (v.ending) {
    case Ending::kSwapped: return "done: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold this run's user base";
    case Ending::kSwapNotSynced: return "done, but the disk may not have all its renames yet (see above)";
    case Ending::kSwapJournalKept:
      return "done, but " + std::string(kJournalName) + " could not be removed: the next run removes it (see above)";
    case Ending::kMaintTmp: return nothing + "MAINT.TMP is present";
    case Ending::kStatFailed: return nothing + "unable to stat " + s;
    case Ending::kKeptInTheWay: return nothing + s + " is in the way";
    case Ending::kOursMissing: return nothing + "a file of this run was missing";
    case Ending::kJournalNotWritten: return nothing + "unable to write " + kJournalName;
    // The counterpart of the line above: here the swap had begun, so "nothing was swapped" would
    // be untrue.
    case Ending::kJournalKeptUnwritten: return "cut short: unable to write " + std::string(kJournalName) + "; " + kept;
    case Ending::kLiveChanged:
      return nothing + (ByTheBbs(v) ? std::string("the BBS wrote to its user base during the run")
                                    : "another program wrote to " + s + " during the run");
    case Ending::kWriteFailed: return nothing + "a file could not be written";
    case Ending::kGuard:
      return nothing + "the run would delete " + Num(v.deleted) + " of " + Num(v.usersRead) +
             " users, more than " + v.guard + " allows";
    // An undone swap counts as nothing swapped, with the failed step as the reason.
    case Ending::kSwapUndone: return nothing + Cause(v) + ", and the swap was undone";
    case Ending::kSwapUndoneJournalKept:
      return nothing + Cause(v) + ", and the swap was undone; the next run removes " + kJournalName +
             " (see above)";
    // Names both failures where known: with cause C and undo cause U it reads "cut short: C, and
    // it could not be undone (U); ", followed by the journal's part.
    case Ending::kSwapNotUndone:
      return "cut short: " + Cause(v) + ", and it could not be undone" + Undo(v) + "; " + kept;
    case Ending::kSwapCutShort: return "cut short: " + Cause(v) + "; " + kept;
    case Ending::kWrittenByOther:
      return "stopped: " + Then(v) + "another program wrote to " + s +
             " during the swap; nothing of it was lost (see above)";
    // Endings such as a refused command line or a held lock have no swap line, and the empty
    // string tells the caller so.
    default: return "";
  }
}

}  // namespace qc
