#include "run/swap_text.h"

#include "platform/file.h"
#include "run/name_tables.h"
#include "run/run.h"
#include "userbase/pairs.h"

namespace qc {

bool IsLiveName(const std::string& name) {
  for (const UserBasePair& pair : kUserBasePairs) {
    if (name == pair.live) return true;
  }
  return false;
}

const std::string& ChangedName(const FailedStep& failed) {
  return failed.changed.empty() ? failed.step.from : failed.changed;
}

namespace {

const char* Gone(SwapActor actor) {
  return actor == SwapActor::kRestore ? "The exchange" : "The swap";
}

std::string Failure(const FailedStep& failed, bool changed, SwapActor actor) {
  const JournalStep& step = failed.step;
  if (changed) {
    const std::string& name = ChangedName(failed);
    if (failed.error != 0) return "\nUnable to stat " + name + ": " + ErrorText(failed.error);
    return "\n" + name +
           (actor == SwapActor::kRecovery ? " changed after the run that was cut short: "
                                          : " changed while the run worked: ") +
           (IsLiveName(name) ? "the BBS wrote to its user base." : "another program wrote to it.");
  }
  switch (step.kind) {
    case StepKind::kSync:
      return "\nUnable to sync the directory " + step.from + ": " + ErrorText(failed.error);
    case StepKind::kUnlink: return "\nUnable to remove " + step.from + ": " + ErrorText(failed.error);
    default:
      return "\nUnable to rename " + step.from + " to " + step.to + ": " + ErrorText(failed.error);
  }
}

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

std::string NotRemoved(const SwapOutcome& outcome) {
  std::string text;
  for (const NameError& left : outcome.notRemoved) {
    text += "\nUnable to remove " + left.name + ": " + ErrorText(left.error) +
            " (the next run removes it)";
  }
  return text;
}

const char* const kNothingRestored = "\nNothing was restored: every name is as it was.\n";

SwapReport Refusal(FileSystem& fs, const SwapOutcome& outcome) {
  const bool restore = outcome.actor == SwapActor::kRestore;
  const std::string& name = outcome.name;
  SwapReport report;
  report.status = kExitSwapFailed;
  switch (outcome.refusal) {
    case SwapRefusal::kNone: break;
    case SwapRefusal::kCannotLook:
      report.status = kExitStopped;
      report.message = "\nUnable to stat " + name + ": " + ErrorText(outcome.error) +
                       (restore ? kNothingRestored
                                : "\nNothing was swapped: every name is as it was.\n");
      break;
    case SwapRefusal::kTempPresent:
      report.message =
          restore ? "\nMAINT.TMP is present: an earlier swap may have been cut short." +
                        std::string(kNothingRestored) + DescribeUserBaseNames(fs)
                  : "\nMAINT.TMP is present, so no file was renamed: USERS.BBS, LASTREAD.BBS and"
                    "\nUSERSXI.BBS still hold the user base as it was. MAINT.TMP may be left over from a"
                    "\nswap that was cut short: see what it holds, move it away, and run again.\n" +
                        DescribeUserBaseNames(fs);
      break;
    // Nothing was renamed and every name is as before: only MAINT.TMP makes
    // a refusal a failed swap.
    case SwapRefusal::kOursMissing:
      report.status = kExitStopped;
      report.message = "\n" + name + ", this run's file, is missing: no file was renamed.\n";
      break;
    case SwapRefusal::kKeptInTheWay:
      report.status = kExitStopped;
      report.message = "\n" + name + " is in the way of the swap: no file was renamed."
                                     "\nSee what it holds, move it away, and run again.\n";
      break;
    case SwapRefusal::kMissing:
      report.status = kExitStopped;
      report.message =
          "\n" + name + " is missing: --restore needs both generations whole." + kNothingRestored;
      break;
    case SwapRefusal::kNotRegular:
      report.status = kExitStopped;
      report.message = "\n" + name + " is not a regular file: --restore renames only files." +
                       kNothingRestored;
      break;
    case SwapRefusal::kUneven: {
      report.status = kExitStopped;
      std::string counts;
      for (int g = 0; g < 2; ++g) {
        counts += g == 0 ? "\n  live:  " : "\n  backup:";
        for (int p = 0; p < 3; ++p) {
          const UserBasePair& pair = kUserBasePairs[p];
          const FileOffset size = outcome.sizes[p][g];
          const FileOffset cut = size % static_cast<FileOffset>(pair.recordSize);
          counts += std::string(p ? ", " : " ") + (g == 0 ? pair.live : pair.backup) + " " +
                    std::to_string(WholeRecords(pair, size));
          if (cut != 0) counts += " and " + std::to_string(cut) + " bytes";
        }
      }
      report.message = "\nEach generation's three files must hold the same number of whole records:" +
                       counts + kNothingRestored;
      break;
    }
  }
  report.message += NotRemoved(outcome);
  return report;
}

SwapReport JournalNotWritten(const SwapOutcome& outcome) {
  SwapReport report;
  report.status = kExitStopped;
  report.message = "\nUnable to write " + std::string(kJournalName) + ": " +
                   ErrorText(outcome.error) + JournalFailure(outcome);
  if (outcome.journalEnd == JournalEnd::kKept) {
    report.status = kExitSwapFailed;
    report.message += "\nNothing was renamed yet, but the journal is still there: the next"
                      "\nrun completes the swap.\n";
    return report;
  }
  report.message += NotRemoved(outcome) + "\nNothing was " +
                    std::string(outcome.actor == SwapActor::kRestore ? "restored" : "swapped") +
                    ": every name is as it was.\n";
  return report;
}

// Every step done.
SwapReport Done(const SwapOutcome& outcome) {
  SwapReport report;
  report.message = JournalFailure(outcome);
  switch (outcome.journalEnd) {
    case JournalEnd::kKept:
      report.status = kExitSwapFailed;
      report.message += "\n" + std::string(Gone(outcome.actor)) +
                        " is complete; the next run removes the journal.\n";
      break;
    case JournalEnd::kGoneUnsynced:
      report.status = kExitSwapFailed;
      report.message += "\n" + std::string(Gone(outcome.actor)) +
                        " is complete, but the disk may not have all its renames yet: run"
                        "\nsync before the machine is switched off.\n";
      break;
    default: report.stops = false; break;
  }
  return report;
}

// A step failed or a check found a live file changed.
SwapReport Stopped(FileSystem& fs, const SwapOutcome& outcome) {
  const bool changed = outcome.result == SwapResult::kLiveChanged ||
                       (outcome.result == SwapResult::kWrittenByOther && !outcome.failed.changed.empty());
  const SwapActor actor = outcome.actor;
  SwapReport report;
  report.status = kExitSwapFailed;
  report.message = Failure(outcome.failed, changed, actor);
  if (outcome.result == SwapResult::kWrittenByOther) {
    if (!changed) {
      report.message += "\n" + outcome.written +
                        " was written by another program since the swap began: it was not undone.";
    } else if (outcome.written != ChangedName(outcome.failed)) {
      report.message += "\n" + outcome.written + " was written by another program too.";
    }
    report.message += "\nSo that nothing of what it wrote is lost, no file was renamed or removed after that."
                      "\nThe names hold now:" +
                      DescribeJournalNames(fs, outcome.journal, outcome.written) + "\n" +
                      kJournalName + " is kept: once the names hold one generation each, remove it"
                                     "\nand run again.\n";
    return report;
  }
  if (outcome.result == SwapResult::kCutShort) {
    report.message +=
        "\nThe user base is in place: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold the new"
        "\ngeneration and the .BAK names the one before it. " +
        std::string(kJournalName) + " is kept: the next run finishes what is left.\n";
    return report;
  }
  if (outcome.result == SwapResult::kNotUndone) {
    report.message += "\nUnable to rename " + outcome.undo.from + " back to " + outcome.undo.to +
                      ": " + ErrorText(outcome.undoError) + "\n" + Gone(actor) +
                      " could not be undone; " + kJournalName +
                      " is kept, and the next run completes it. The names hold now:" +
                      DescribeJournalNames(fs, outcome.journal) + "\n";
    return report;
  }
  if (actor == SwapActor::kRecovery && outcome.journalEnd == JournalEnd::kLeft) {
    report.message += "\nThat was undone: the live names hold the user base as it was before the"
                      "\nrun that was cut short. " +
                      std::string(kJournalName) + " is kept: the next run tries again.\n";
    return report;
  }
  report.message += JournalFailure(outcome);
  if (outcome.journalEnd == JournalEnd::kKept) {
    report.message += "\n" + std::string(Gone(actor)) +
                      " was undone, but the journal is still there: the next run deals with it.\n";
    return report;
  }
  report.message += NotRemoved(outcome);
  if (changed) {
    if (actor == SwapActor::kRecovery) {
      report.message =
          "\n" + ChangedName(outcome.failed) +
          " changed after the run that was cut short: the BBS wrote to its user base."
          "\nThat run's swap was undone, so that the change is kept: USERS.BBS, LASTREAD.BBS"
          "\nand USERSXI.BBS hold the user base as it was before it, and its output was"
          "\ndiscarded.\n";
      report.status = kExitOk;
      report.stops = false;
      return report;
    }
    report.status = kExitStopped;
    report.message +=
        "\nNothing was swapped (what was swapped is undone), so that change is kept. Run again"
        "\nwhile no node is online.\n";
    return report;
  }
  if (actor == SwapActor::kRestore) {
    // A rename failed: 255, as for the swap, though every name is back.
    report.message += "\nThe exchange was undone: nothing was restored, every name is as it was.\n";
    return report;
  }
  report.message +=
      "\nThe swap was undone: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold the user base as it"
      "\nwas before this run, the .BAK names the backup they held, and this run's output was"
      "\ndiscarded.\n";
  return report;
}

}  // namespace

SwapReport ReportSteps(FileSystem& fs, const SwapOutcome& outcome) {
  switch (outcome.result) {
    case SwapResult::kDone: return Done(outcome);
    case SwapResult::kRefused: return Refusal(fs, outcome);
    case SwapResult::kJournalNotWritten: return JournalNotWritten(outcome);
    default: return Stopped(fs, outcome);
  }
}

namespace {

long Records(const SwapOutcome& outcome, int generation) {
  return WholeRecords(kUserBasePairs[2], outcome.sizes[2][generation]);
}

}  // namespace

SwapReport ReportSwap(FileSystem& fs, const SwapOutcome& outcome) {
  SwapReport report = ReportSteps(fs, outcome);
  if (outcome.actor == SwapActor::kRestore && outcome.result == SwapResult::kDone &&
      report.status == kExitOk) {
    report.message =
        "\nThe other generation is back in place: USERS.BBS, LASTREAD.BBS and USERSXI.BBS"
        "\nhold the " +
        std::to_string(Records(outcome, 1)) +
        " users that were under the .BAK names, and the .BAK names the " +
        std::to_string(Records(outcome, 0)) +
        "\nusers that were live. A second --restore swaps them back.\n";
  }
  report.stops = true;
  return report;
}

std::string SwapLine(const SwapOutcome& outcome) {
  const std::string nothing = "nothing was swapped: ";
  const std::string notLooked = nothing + "a name of the swap could not be looked at";
  if (outcome.result == SwapResult::kWrittenByOther) {
    return "stopped: another program wrote to " + outcome.written +
           " during the swap; nothing of it was lost (see above)";
  }
  if (outcome.journalEnd == JournalEnd::kKept || outcome.journalEnd == JournalEnd::kLeft) {
    return std::string("cut short: ") + kJournalName +
           " is kept, and the next run completes the swap (see above)";
  }
  switch (outcome.result) {
    case SwapResult::kDone:
      return outcome.journalEnd == JournalEnd::kNone
                 ? "done: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold this run's user base"
                 : "done, but the disk may not have all its renames yet (see above)";
    case SwapResult::kRefused:
      switch (outcome.refusal) {
        case SwapRefusal::kTempPresent: return nothing + "MAINT.TMP is present";
        case SwapRefusal::kCannotLook: return notLooked;
        case SwapRefusal::kKeptInTheWay: return nothing + outcome.name + " is in the way";
        default: return nothing + "a file of this run was missing";
      }
    case SwapResult::kJournalNotWritten: return nothing + "the swap journal could not be written";
    case SwapResult::kLiveChanged:
      if (outcome.failed.error != 0) return notLooked;
      return nothing + "the BBS wrote to its user base during the run";
    default: return nothing + "a rename failed and the swap was undone";
  }
}

}  // namespace qc
