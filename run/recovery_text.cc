/*
 * Turns the outcome of a journal recovery into the text the sysop reads and a PhaseResult that
 * tells the run to stop or go on. The recovery has already happened, or been foreseen by a dry
 * run, before ReportRecovery is called; nothing here renames or removes a file. ReportRecovery
 * picks a branch by outcome.result, and the helpers above it build the wording, in most cases one
 * for a dry run and one for a real run. A result that goes on may still carry a message, which
 * CompleteJournalledSwap prints before the next phase.
 */
#include "run/recovery_text.h"

#include <errno.h>

#include "platform/file.h"
#include "run/name_tables.h"
#include "run/swap_text.h"
#include "userbase/file_names.h"

namespace qc {
namespace {

// Builds the account from the journal's purpose and the progress noted for each pair, for a swap
// that was completed or, with dryRun, would be. The text starts with a newline and each way out
// ends it with one, so a caller appends nothing.
std::string RecoveryAccount(const RecoveryOutcome& outcome, bool dryRun) {
  const Journal& journal = outcome.journal;
  const bool restore = journal.purpose == JournalPurpose::kRestore;
  std::string text = "\n" + std::string(kJournalName) + ": " +
                     (restore ? "a --restore" : "a swap of the user base") +
                     " was cut short by an earlier run (killed, or the power failed).";
  // That swap was the night's work of the run cut short: a run that
  // completes it stops there, and the .BAK names keep the generation from
  // before that run.
  const std::string stops =
      restore ? "" : dryRun ? "\nA real run stops there: that swap was the night's work of the run that was cut"
                              "\nshort, and the .BAK names keep the user base from before it.\n"
                            : "\nThat swap was the night's work of the run that was cut short, so this run stops"
                              "\nhere; the .BAK names keep the user base from before it.\n";
  // Every rename had been made and just the journal was left, so there is no pair to list: with 9
  // steps, done at 9 returns here, while done at 4 goes on to the list below. An empty stops, the
  // --restore case, needs its own closing newline.
  if (outcome.moment.done == journal.steps.size()) {
    return text + (dryRun ? "\nAll its renames were done; a real run removes the journal."
                          : "\nAll its renames were done; the journal was removed.") +
           (stops.empty() ? "\n" : stops);
  }
  text += dryRun ? "\nA real run completes it, pair by pair:" : "\nCompleted it, pair by pair:";
  // The index p means the same pair in journal.live, journal.backup and outcome.progress; the
  // three must stay in step, or a line would tell of the wrong files.
  for (int p = 0; p < 3; ++p) {
    text += "\n" + NameColumn(journal.live[p]);
    switch (outcome.progress[p]) {
      case PairProgress::kDone:
        text += "had been swapped with " + journal.backup[p] + " by the earlier run";
        break;
      case PairProgress::kHalf:
        text += (dryRun ? "its swap with " + journal.backup[p] + " would be completed"
                        : "completed its swap with " + journal.backup[p] +
                              ", cut short half-way");
        break;
      case PairProgress::kNotBegun:
        text += (dryRun ? "would be swapped with " : "swapped with ") + journal.backup[p] +
                " (the earlier run had not come to it)";
        break;
    }
  }
  for (const std::string& placed : outcome.placed) {
    text += "\n" + NameColumn(placed) + (dryRun ? "would be put in place" : "put in place");
  }
  if (dryRun) {
    return text + "\nThis dry run renamed nothing and stops here: a real run completes the swap." +
           (stops.empty() ? "\n" : stops);
  }
  // A non-empty kept directory means the swap was a --restore=NAME: the other generation then lies
  // in that directory, so the wording about the .BAK names further down would be untrue.
  const std::string kept = KeptDirOf(journal);
  if (restore && !kept.empty()) {
    return text + "\nUSERS.BBS, LASTREAD.BBS and USERSXI.BBS now hold the generation that\n--restore=" +
           KeptGenerationOf(journal) + " was putting back, and " + kept + " the other one.\n";
  }
  // The restore wording closes its own last line; the night's wording leaves that to stops, which
  // is not empty here.
  return text + (restore ? "\nUSERS.BBS, LASTREAD.BBS and USERSXI.BBS now hold the generation that"
                           "\n--restore was putting back, and the .BAK names the other one.\n"
                         : "\nUSERS.BBS, LASTREAD.BBS and USERSXI.BBS now hold the user base that"
                           "\nrun wrote, and the .BAK names the one before it." + stops);
}

// Gives the reason as a clause without a capital or final period, because Unmatched sets it in the
// middle of a sentence. fault.detail is used just for the defects that concern a certain line or
// name. The switch has no default, so a compiler that warns of unhandled enumerators can point out
// a new defect; kNone and a value outside the list yield an empty string.
std::string FaultText(const JournalFault& fault) {
  const std::string step = std::string("a ") + StepKindWord(fault.kind) + " step";
  switch (fault.defect) {
    case JournalDefect::kNone: break;
    case JournalDefect::kNotRegular: return "it is not a regular file";
    case JournalDefect::kTooLarge: return "it is far too large";
    case JournalDefect::kNoEnd: return "it is cut short (no end line)";
    case JournalDefect::kChecksum: return "its checksum does not match: it was damaged or changed";
    case JournalDefect::kHeader: return "it does not begin as a journal of this version does";
    case JournalDefect::kBadLine: return "a line of it cannot be read: " + fault.detail;
    case JournalDefect::kNoPurposeOrPair: return "it lacks its purpose or a pair";
    case JournalDefect::kNameTwice: return "the name " + fault.detail + " is there twice";
    case JournalDefect::kUnlistedName: return step + " names a file the journal does not list";
    case JournalDefect::kNothingUnder: return step + " finds nothing under " + fault.detail;
    case JournalDefect::kRenameOver: return "a rename step would replace " + fault.detail;
    case JournalDefect::kReplaceOther:
      return "a replace step would replace " + fault.detail + ", which is no report";
    case JournalDefect::kPairAfterCommit:
      return "a step of a pair comes after the user base is in place";
  }
  return "";
}

// Expects why without a final period and adds it itself. The advice to remove the journal comes
// after the description of the names, since once it is gone nothing tells how far the swap had
// come.
std::string Unmatched(FileSystem& fs, const std::string& why) {
  return "\n" + std::string(kJournalName) +
         " tells of a swap of the user base that was cut short, but\n" + why +
         ".\nNothing was renamed." + DescribeUserBaseNames(fs) +
         "Once the names are as they should be, remove " + kJournalName + " and run again.\n";
}

// A journal the run may not read (left by a run as another user, root
// say): who can, and how to let this user.
std::string NotReadableAdvice(FileSystem& fs, int error) {
  // Other errors, a failing disk for example, have nothing to do with ownership, so they get no
  // advice and the message ends without it.
  if (error != EACCES && error != EPERM) return "";
  FileStamp journal, users;
  // A stat needs no read permission on the file itself, so the owner can often be named even
  // though the read was refused. Should the stat fail as well, the wording falls back to "another
  // user".
  const bool known = fs.StampOfPath(kJournalName, journal).ok();
  const std::string owner =
      known ? std::to_string(journal.owner) + ":" + std::to_string(journal.group) : "another user";
  // The owner of the users file is taken as the BBS's user: with owner 1000 and group 1000 the
  // advice reads "chown 1000:1000" and the journal's name. Without that stamp it is given in
  // words.
  const std::string chown =
      fs.StampOfPath(kUsersName, users).ok()
          ? "chown " + std::to_string(users.owner) + ":" + std::to_string(users.group) + " " +
                kJournalName
          : std::string("chown it to the BBS's user");
  return std::string(kJournalName) + " belongs to " + owner +
         " (a run as another user, root say, left it).\nRun quillcount as that user or as root, "
         "or give the journal to the BBS's user\n(" +
         chown + "), and run again.\n";
}

// What a dry run says of a swap cut short that a real run would not
// complete: the real run's own account, or, where it would undo the swap
// and go on, that the dry run goes on as it would.
std::string ForeseenEnd(const SwapOutcome& swap, const PhaseResult& ended) {
  // Has two shapes, chosen by ended.ends: a stop quotes the real run's message whole, while an
  // undo is told in words of its own and leaves ended.message out.
  const std::string cut = "\n" + std::string(kJournalName) +
                          ": a swap of the user base was cut short by an earlier run.";
  if (ended.ends) {
    return cut + "\nThis dry run renamed nothing. A real run would stop on it, and say:" +
           ended.message;
  }
  const std::string& name = ChangedName(swap.failed);
  // kUntold means it cannot be said whether a file was changed, so the text names no writer and
  // speaks of "any" change instead of "the" change.
  const bool untold = swap.failed.by == StepStopped::kUntold;
  return cut + "\n" +
         (untold ? HalfRenamedText(swap.failed)
                 : name + " changed since: " +
                       (IsLiveName(name) ? "the BBS wrote to its user base." : "another program wrote to it.")) +
         "\nA real run undoes that run's swap, so that " + (untold ? "any" : "the") +
         " change is kept, and runs the night"
         "\non the user base as it was before it. This dry run renamed nothing and goes on"
         "\nas that night would.\n";
}

// The undo of a swap that an earlier run did not see to the end (it was
// stopped in it, or could not remove the journal after it), finished: the
// run goes on as a night, saying so.
PhaseResult FinishedUndo(bool dryRun) {
  // Starts from GoOn, so the message is a notice and not an ending; the caller must print it, or
  // the sysop would not learn of the undo.
  PhaseResult going = GoOn();
  going.message = "\n" + std::string(kJournalName) +
                  " told of an undo that an earlier run did not see to the end: " +
                  (dryRun ? "a\nreal run finishes it, so that every name holds what it held before that run, and"
                            "\nruns the night. This dry run renamed nothing and goes on as that night would.\n"
                          : "it\nis finished, and every name holds what it held before that run.\n");
  return going;
}

// Marks a result as the recovery's, so that it can be told from one of a swap this run made
// itself. The ending, the message and whether the run ends stay as they were.
PhaseResult OfTheRecovery(PhaseResult result) {
  result.actor = SwapActor::kRecovery;
  return result;
}

}  // namespace

PhaseResult ReportRecovery(FileSystem& fs, const RecoveryOutcome& outcome) {
  switch (outcome.result) {
    case RecoveryResult::kNone:
      // Without an undo to tell of, the switch is left and the plain GoOn at the end is returned,
      // with no text added.
      if (outcome.finishedUndo) return FinishedUndo(outcome.foreseen);
      break;
    // Ends the run although no swap may be pending: going on could open a user base whose files
    // belong to different generations. The same flag picks both the ending and the verb, so that
    // "stat" or "read" fits the status.
    case RecoveryResult::kCannotTell:
      return EndWith(outcome.read.statFailed ? Ending::kStatFailed : Ending::kReadFailed,
                     "\nUnable to " + std::string(outcome.read.statFailed ? "stat " : "read ") +
                         kJournalName + ": " + ErrorText(outcome.read.error) +
                         "\nWhether a swap of the user base was cut short cannot be told: nothing was"
                         "\nopened or renamed.\n" +
                         NotReadableAdvice(fs, outcome.read.error),
                     kJournalName);
    case RecoveryResult::kUnusable:
      return OfTheRecovery(EndWith(Ending::kJournalUnusable,
                                   Unmatched(fs, "it cannot be used: " + FaultText(outcome.read.fault))));
    // Differs from kUnmatched in that a name could not be examined at all. The journal stays
    // usable, so the text promises completion by the next run and does not ask for its removal.
    case RecoveryResult::kCannotLook:
      return OfTheRecovery(EndWith(Ending::kStatFailed,
                                   "\nUnable to stat " + outcome.name + ": " + ErrorText(outcome.error) +
                                       "\n" + kJournalName +
                                       " tells of a swap of the user base that was cut short; nothing was"
                                       "\nrenamed, the next run completes it.\n",
                                   outcome.name));
    case RecoveryResult::kUnmatched:
      return OfTheRecovery(EndWith(
          Ending::kJournalUnmatched,
          Unmatched(fs, "the names no longer match any moment of it: they were changed since")));
    // Shares its ending with kCompleted, so a dry run ends with the status a real run would have.
    // CompleteJournalledSwap lets --restore go on past this very ending, so another one here would
    // stop a restore.
    case RecoveryResult::kWouldComplete:
      return OfTheRecovery(EndWith(Ending::kCompletedCutShort, RecoveryAccount(outcome, true)));
    case RecoveryResult::kCompleted:
      return OfTheRecovery(EndWith(Ending::kCompletedCutShort, RecoveryAccount(outcome, false)));
    case RecoveryResult::kStepsEnded: {
      PhaseResult ended = ReportSteps(fs, outcome.swap);
      // ReportSteps decides whether the run ends; only the message is replaced below. ForeseenEnd
      // reads both ended.ends and the old message, so it has to be given the result before the new
      // text is assigned.
      ended.message = outcome.foreseen
                          ? ForeseenEnd(outcome.swap, ended)
                          : "\n" + std::string(kJournalName) +
                                ": a swap of the user base was cut short by an earlier run." +
                                ended.message;
      return OfTheRecovery(ended);
    }
  }
  return GoOn();
}

}  // namespace qc
