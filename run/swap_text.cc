/*
 * Turns the outcome of a swap of the user base into the PhaseResult that the run ends or goes on
 * with: its ending, its message, what it is about and the call that failed. ReportSteps takes the
 * ending from SwapEndingOf first, then picks a text by the swap's result and hands both to Said,
 * so that message and exit status come from one verdict. For a swap that stopped midway,
 * FailureLine gives the cause and StoppedText what became of the names. ReportSwap goes through
 * ReportSteps and replaces the message of a restore that was done. Nothing is renamed or removed
 * here; the file system is passed on to describe the names.
 */
#include "run/swap_text.h"

#include <utility>

#include "platform/failure.h"
#include "platform/file.h"
#include "run/name_tables.h"
#include "userbase/file_names.h"
#include "userbase/pairs.h"

namespace qc {

const char* const kNothingRestored = "\nNothing was restored: every name is as it was.\n";

// The comparison is exact: a name in other case, or with a directory before it, is not a live
// name.
bool IsLiveName(const std::string& name) {
  for (const UserBasePair& pair : kUserBasePairs) {
    if (name == pair.live) return true;
  }
  return false;
}

std::string KeptDirOf(const Journal& journal) {
  // The first backup name stands for all three, so a journal's backups must share one directory.
  // "QCKEPT/20270101/X" has its last slash at 15 and gives "QCKEPT/20270101"; a name without a
  // slash, or an empty one, gives the empty string that callers read as the .BAK generation.
  const size_t slash = journal.backup[0].rfind('/');
  return slash == std::string::npos ? std::string() : journal.backup[0].substr(0, slash);
}

std::string KeptGenerationOf(const Journal& journal) {
  const std::string dir = KeptDirOf(journal);
  // With no slash, rfind gives npos, and npos + 1 wraps to 0: the whole of dir is returned, and an
  // empty dir stays empty.
  return dir.substr(dir.rfind('/') + 1);
}

// An empty `changed` means that the check named no other file, so the step's own source is meant.
// The reference points into `failed`, which has to outlive its use.
const std::string& ChangedName(const FailedStep& failed) {
  return failed.changed.empty() ? failed.step.from : failed.changed;
}

// Neither begins nor ends with a line feed: the callers put one before it and go on with their own
// sentence.
std::string HalfRenamedText(const FailedStep& failed) {
  return failed.step.from + " was left half renamed to " + failed.step.to +
         " by the run that was cut short:\nwhether the BBS wrote to it since cannot be told.";
}

namespace {

// The subject of a sentence the callers finish, as in "The swap was undone". A commit and a
// recovery are both called the swap.
const char* Gone(SwapActor actor) {
  return actor == SwapActor::kRestore ? "The exchange" : "The swap";
}

// The first line of a stop: the failed call as itself, or the file a check
// found changed.
std::string FailureLine(const SwapOutcome& outcome) {
  // The order decides what is said: a call that failed is told with its own error, and only
  // without one is the stop put down to a half renamed file or to a write by another program.
  const Failure call = FailedCallOf(outcome);
  if (call.failed()) return "\n" + UnableText(call);
  if (outcome.failed.by == StepStopped::kUntold) return "\n" + HalfRenamedText(outcome.failed);
  // The name also decides who is named as the writer: the BBS for a live name, another program for
  // a backup or staged one.
  const std::string& name = ChangedName(outcome.failed);
  return "\n" + name +
         (outcome.actor == SwapActor::kRecovery ? " changed after the run that was cut short: "
                                                : " changed while the run worked: ") +
         (IsLiveName(name) ? "the BBS wrote to its user base." : "another program wrote to it.");
}

// The run's account of a swap: its ending, what it is about and its
// failed call, with the message.
PhaseResult Said(const SwapOutcome& outcome, Ending ending, std::string message) {
  // Which field holds the name depends on the ending, so a new ending with a subject needs its
  // case here. The others leave it empty; for a restore that was done, ReportSwap fills it in
  // afterwards.
  std::string subject;
  switch (ending) {
    case Ending::kWrittenByOther: subject = outcome.written; break;
    case Ending::kLiveChanged: subject = ChangedName(outcome.failed); break;
    case Ending::kStatFailed: subject = FailedCallOf(outcome).name; break;
    case Ending::kOursMissing:
    case Ending::kKeptInTheWay:
    case Ending::kRestoreMissing:
    case Ending::kRestoreNotRegular: subject = outcome.name; break;
    default: break;
  }
  PhaseResult said = EndWith(ending, std::move(message), std::move(subject));
  said.actor = outcome.actor;
  // A swap that is done has no failed call even when its journal could not be removed or synced:
  // that error is then in the message alone, and cause stays empty.
  const Failure call = FailedCallOf(outcome);
  if (call.failed()) said.cause = "unable to " + OperationText(call);
  const Failure undo = FailedUndoCallOf(outcome);
  if (undo.failed()) said.undoCause = "unable to " + OperationText(undo);
  return said;
}

// Empty unless the journal stayed or the directory sync failed. The text has no line feed at its
// end, so what follows must start with one.
std::string JournalFailure(const SwapOutcome& outcome) {
  switch (outcome.journalEnd) {
    case JournalEnd::kKept:
      return "\nUnable to remove " + std::string(kJournalName) + ": " +
             ErrorText(outcome.journalError);
    case JournalEnd::kGoneUnsynced:
      return "\nUnable to sync the directory: " + ErrorText(outcome.journalError);
    default: return "";
  }
}

// One line for each file left behind, in the order of the list, and empty when there are none.
// Each line starts with its line feed, so the result can be put before or after another text.
std::string NotRemoved(const SwapOutcome& outcome) {
  std::string text;
  for (const NameError& left : outcome.notRemoved) {
    text += "\nUnable to remove " + left.name + ": " + ErrorText(left.error) +
            " (the next run removes it)";
  }
  return text;
}

// Nothing was renamed and every name is as before: only MAINT.TMP makes a
// refusal a failed swap.
std::string RefusalText(FileSystem& fs, const SwapOutcome& outcome) {
  // Some refusals can meet a commit as well as a --restore and have two wordings; the others name
  // their own situation and do not look at this.
  const bool restore = outcome.actor == SwapActor::kRestore;
  const std::string& name = outcome.name;
  switch (outcome.refusal) {
    case SwapRefusal::kNone: break;
    case SwapRefusal::kCannotLook:
      return "\nUnable to stat " + name + ": " + ErrorText(outcome.error) +
             (restore ? kNothingRestored : "\nNothing was swapped: every name is as it was.\n");
    case SwapRefusal::kTempPresent:
      return restore ? "\nMAINT.TMP is present: an earlier swap may have been cut short." +
                           std::string(kNothingRestored) + DescribeUserBaseNames(fs)
                     : "\nMAINT.TMP is present, so no file was renamed: USERS.BBS, LASTREAD.BBS and"
                       "\nUSERSXI.BBS still hold the user base as it was. MAINT.TMP may be left over from a"
                       "\nswap that was cut short: see what it holds, move it away, and run again.\n" +
                           DescribeUserBaseNames(fs);
    case SwapRefusal::kOursMissing:
      return "\n" + name + ", this run's file, is missing: no file was renamed.\n";
    case SwapRefusal::kKeptInTheWay:
      return "\n" + name + " is in the way of the swap: no file was renamed."
                           "\nSee what it holds, move it away, and run again.\n";
    case SwapRefusal::kMissing:
      return "\n" + name + " is missing: --restore needs both generations whole." + kNothingRestored;
    case SwapRefusal::kNotRegular:
      return "\n" + name + " is not a regular file: --restore renames only files." + kNothingRestored;
    case SwapRefusal::kUneven: {
      std::string counts;
      // Generation 0 is the live one and 1 the backup, the same order as the second index of
      // outcome.sizes. The two headings are equally wide, so that the names line up.
      for (int g = 0; g < 2; ++g) {
        counts += g == 0 ? "\n  live:  " : "\n  backup:";
        // outcome.sizes is indexed by file and then by generation, while SizesOfGeneration takes
        // the three sizes of one generation: the column is copied out first.
        FileOffset sizes[kPairCount];
        for (int p = 0; p < kPairCount; ++p) sizes[p] = outcome.sizes[p][g];
        const GenerationSizes generation = SizesOfGeneration(sizes);
        for (int p = 0; p < kPairCount; ++p) {
          const UserBasePair& pair = kUserBasePairs[p];
          // A journal that names no backup for this file leaves the pair's usual backup name to be
          // shown.
          const std::string backup = outcome.journal.backup[p].empty() ? pair.backup : outcome.journal.backup[p];
          counts += std::string(p ? ", " : " ") + (g == 0 ? pair.live : backup) + " " +
                    std::to_string(generation.records[p]);
          // Bytes beyond the last whole record are shown too, or a generation could seem even when
          // it is not: sizes of 100, 100 and 100 records with 12 bytes over in the last are
          // refused, and the last reads "100 and 12 bytes".
          if (generation.trailing[p] != 0) {
            counts += " and " + std::to_string(generation.trailing[p]) + " bytes";
          }
        }
      }
      return "\nEach generation's three files must hold the same number of whole records:" +
             counts + kNothingRestored;
    }
  }
  return "";
}

// Nothing has been renamed in either case; what differs is whether a journal is left for the next
// run to act on.
std::string JournalNotWrittenText(const SwapOutcome& outcome, Ending ending) {
  const std::string text = "\nUnable to write " + std::string(kJournalName) + ": " +
                           ErrorText(outcome.error) + JournalFailure(outcome);
  // A journal that is still there makes the next run carry the swap out, so this text must not end
  // like the other one, which says that the matter is closed.
  if (ending == Ending::kJournalKeptUnwritten) {
    return text + "\nNothing was renamed yet, but the journal is still there: the next"
                  "\nrun completes the swap.\n";
  }
  return text + NotRemoved(outcome) + "\nNothing was " +
         std::string(outcome.actor == SwapActor::kRestore ? "restored" : "swapped") +
         ": every name is as it was.\n";
}

// Every step done.
std::string DoneText(const SwapOutcome& outcome, Ending ending) {
  // Built for the two endings where the steps are done but the journal or the sync is not. A swap
  // without such trouble gives an empty text, and the run prints nothing for it here.
  const std::string gone = "\n" + std::string(Gone(outcome.actor));
  switch (ending) {
    case Ending::kSwapJournalKept:
      return JournalFailure(outcome) + gone + " is complete; the next run removes the journal.\n";
    case Ending::kSwapNotSynced:
      return JournalFailure(outcome) + gone +
             " is complete, but the disk may not have all its renames yet: run"
             "\nsync before the machine is switched off.\n";
    default: return "";
  }
}

std::string WrittenByOtherText(FileSystem& fs, const SwapOutcome& outcome) {
  std::string text;
  // The first line, from FailureLine, may have named this file already. With no changed file, a
  // failed call stopped the swap and the write was met later, so it is told in full; with another
  // file changed, this one is added with "too"; with the same file, nothing is added.
  if (outcome.failed.changed.empty()) {
    text = "\n" + outcome.written +
           " was written by another program since the swap began: it was not undone.";
  } else if (outcome.written != ChangedName(outcome.failed)) {
    text = "\n" + outcome.written + " was written by another program too.";
  }
  return text +
         "\nSo that nothing of what it wrote is lost, no file was renamed or removed after that."
         "\nThe names hold now:" +
         DescribeJournalNames(fs, outcome.journal, outcome.written) + "\n" + kJournalName +
         " is kept: once the names hold one generation each, remove it"
         "\nand run again.\n";
}

// What follows the failed step or check, by how the swap ended.
std::string StoppedText(FileSystem& fs, const SwapOutcome& outcome, Ending ending) {
  // The endings of this first switch return a text of their own. Those after it have the swap
  // undone and no journal kept, and most of them share the lines on journal and leftovers.
  const SwapActor actor = outcome.actor;
  switch (ending) {
    case Ending::kWrittenByOther: return WrittenByOtherText(fs, outcome);
    case Ending::kSwapCutShort:
      return "\nThe user base is in place: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold the new"
             "\ngeneration and the .BAK names the one before it. " +
             std::string(kJournalName) + " is kept: the next run finishes what is left.\n";
    case Ending::kSwapNotUndone:
      return "\n" + UnableText(outcome.undoFailure) + "\n" + Gone(actor) + " could not be undone; " +
             kJournalName + " is kept, and the next run completes it. The names hold now:" +
             DescribeJournalNames(fs, outcome.journal) + "\n";
    case Ending::kRecoveryUndone:
      return "\nThat was undone: the live names hold the user base as it was before the"
             "\nrun that was cut short. " +
             std::string(kJournalName) + " is kept: the next run tries again.\n";
    case Ending::kSwapUndoneJournalKept:
      return JournalFailure(outcome) + "\n" + Gone(actor) +
             " was undone: every name holds what it held before this run."
             "\nThe next run removes the journal and runs its night.\n";
    default: break;
  }
  const std::string failed = JournalFailure(outcome) + NotRemoved(outcome);
  switch (ending) {
    // ReportSteps puts no first line before this ending, so the text itself has to name the file.
    // Where it cannot be told whether the BBS wrote, it says "any change" and not "the change".
    case Ending::kNone: {  // a recovery that undid the swap, so that the BBS's write is kept
      const bool untold = outcome.failed.by == StepStopped::kUntold;
      return (untold ? "\n" + HalfRenamedText(outcome.failed)
                     : "\n" + ChangedName(outcome.failed) +
                           " changed after the run that was cut short: the BBS wrote to its user base.") +
             "\nThat run's swap was undone, so that " + (untold ? "any" : "the") +
             " change is kept: USERS.BBS, LASTREAD.BBS"
             "\nand USERSXI.BBS hold the user base as it was before it, and its output was"
             "\ndiscarded.\n";
    }
    // Here the ending has status 1, since the names are back and a later run can simply try again.
    case Ending::kLiveChanged:
    case Ending::kStatFailed:
      return failed +
             "\nNothing was swapped (what was swapped is undone), so that change is kept. Run again"
             "\nwhile no node is online.\n";
    default: break;
  }
  // A rename failed: 255, as for the swap, though every name is back.
  if (actor == SwapActor::kRestore) {
    return failed + "\nThe exchange was undone: nothing was restored, every name is as it was.\n";
  }
  return failed +
         "\nThe swap was undone: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold the user base as it"
         "\nwas before this run, the .BAK names the backup they held, and this run's output was"
         "\ndiscarded.\n";
}

// Reads one file of the three: a --restore refuses generations whose files differ in their number
// of records, so any of them would give the number of users.
long Records(const SwapOutcome& outcome, int generation) {
  return WholeRecords(kUserBasePairs[2], outcome.sizes[2][generation]);
}

}  // namespace

PhaseResult ReportSteps(FileSystem& fs, const SwapOutcome& outcome) {
  // Worked out once and passed down, so that the texts and the result cannot disagree on how the
  // swap ended.
  const Ending ending = SwapEndingOf(outcome);
  switch (outcome.result) {
    case SwapResult::kDone: return Said(outcome, ending, DoneText(outcome, ending));
    case SwapResult::kRefused:
      return Said(outcome, ending, RefusalText(fs, outcome) + NotRemoved(outcome));
    case SwapResult::kJournalNotWritten:
      return Said(outcome, ending, JournalNotWrittenText(outcome, ending));
    default: break;
  }
  // The failed call (or the changed file) is said only where the run goes
  // on as a night: the account of the undone recovery names it itself.
  const std::string first = ending == Ending::kNone ? std::string() : FailureLine(outcome);
  return Said(outcome, ending, first + StoppedText(fs, outcome, ending));
}

PhaseResult ReportSwap(FileSystem& fs, const SwapOutcome& outcome) {
  PhaseResult report = ReportSteps(fs, outcome);
  const std::string kept = KeptDirOf(outcome.journal);
  // Only a restore without journal trouble has this ending. One whose journal stayed or whose sync
  // failed keeps the text of DoneText.
  if (report.ending == Ending::kRestored && !kept.empty()) {
    const std::string name = KeptGenerationOf(outcome.journal);
    report.subject = name;
    // The sizes were taken before the exchange, so index 1 is now live and index 0 is now kept.
    // With 118 users live and 120 in QCKEPT/20270101 beforehand, it says that the live names hold
    // its 120 users and QCKEPT/20270101 the 118 that were live.
    report.message = "\nGeneration " + name + " is live: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold its " +
                     std::to_string(Records(outcome, 1)) + "\nusers, and " + kept + " the " +
                     std::to_string(Records(outcome, 0)) +
                     " users that were live, with their record.\nA second --restore=" + name +
                     " swaps them back.\n";
  } else if (report.ending == Ending::kRestored) {
    // The .BAK generation has no name of its own, so the subject stays empty here.
    report.message =
        "\nThe other generation is back in place: USERS.BBS, LASTREAD.BBS and USERSXI.BBS"
        "\nhold the " +
        std::to_string(Records(outcome, 1)) +
        " users that were under the .BAK names, and the .BAK names the " +
        std::to_string(Records(outcome, 0)) +
        "\nusers that were live. A second --restore swaps them back.\n";
  }
  return report;
}

}  // namespace qc
