// Every way a swap can end, for each who carries it out (a run's commit,
// the completion of a swap cut short, --restore): the message, the
// summary's swap line and the outcome line all come from one verdict, so
// they name the same failed call, promise the same of the next run and
// agree with the exit status.
#include <errno.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "run/outcome_of.h"
#include "run/swap_text.h"
#include "support/bbs_dir.h"
#include "support/guards.h"

namespace qc {
namespace test {
namespace {

constexpr size_t npos = std::string::npos;

// The lambda takes an unsigned char because std::tolower is undefined for negative values other
// than EOF, which a plain char can hold for bytes above 127.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// What a text promises of the next run.
enum class NextRun { kNothing, kCompletes, kRemovesTheJournal, kTriesAgain };

// Lower case and spaces for line breaks let one phrase match wherever it stands: "The next\nrun
// completes" in a wrapped message and "the next run completes" in a one-line text give the same
// promise. A text with none of the phrases gives kNothing, so two silent texts agree. New wording
// for a promise has to be added here, or it is read as silence.
NextRun PromiseOf(const std::string& said) {
  std::string text = Lower(said);
  std::replace(text.begin(), text.end(), '\n', ' ');
  if (text.find("the next run completes") != npos || text.find("the next run finishes") != npos) {
    return NextRun::kCompletes;
  }
  if (text.find("the next run removes") != npos) return NextRun::kRemovesTheJournal;
  if (text.find("the next run tries again") != npos) return NextRun::kTriesAgain;
  return NextRun::kNothing;
}

// For steps that work on one name, such as a sync, a check or a removal, to is passed as an empty
// string.
JournalStep Step(StepKind kind, const char* from, const char* to) {
  JournalStep step;
  step.kind = kind;
  step.from = from;
  step.to = to;
  return step;
}

// The call that failed, as the engine names it for each kind of step.
Failure CallOf(const JournalStep& step, int error) {
  // The default branch serves both kRename and kReplace, and it alone passes the second name on;
  // the other calls concern a single path.
  switch (step.kind) {
    case StepKind::kSync: return FailureOf(Status{error}, Op::kSyncDir, step.from);
    case StepKind::kUnlink: return FailureOf(Status{error}, Op::kRemove, step.from);
    case StepKind::kCheck: return FailureOf(Status{error}, Op::kStat, step.from);
    default: return FailureOf(Status{error}, Op::kRename, step.from, step.to);
  }
}

// A step stopped by `by` (error 0: a check that found the file written).
SwapOutcome Failed(SwapResult result, JournalStep step, int error, JournalEnd journalEnd,
                   StepStopped by = StepStopped::kCallFailed) {
  SwapOutcome outcome;
  outcome.result = result;
  outcome.failed.step = step;
  outcome.failed.error = error;
  outcome.failed.by = by;
  // A check that found the file written had no call fail, so failure stays as constructed and the
  // test expects no "unable to" text. kCouldNotLook sets both this and changed: a call failed, and
  // it was about that file.
  if (by != StepStopped::kWritten) outcome.failed.failure = CallOf(step, error);
  if (by != StepStopped::kCallFailed) outcome.failed.changed = step.from;
  outcome.journalEnd = journalEnd;
  // An error goes with the journal just where handling it failed. With kLeft it stays in place for
  // the next run, and with kNone there is none, so neither carries an error.
  if (journalEnd == JournalEnd::kKept || journalEnd == JournalEnd::kGoneUnsynced) {
    outcome.journalError = EIO;
  }
  return outcome;
}

// error stays 0 for a refusal that rests on what was found; the row for a name that could not be
// looked at passes EIO, because there a call failed.
SwapOutcome Refused(SwapRefusal refusal, const char* name, int error = 0) {
  SwapOutcome outcome;
  outcome.result = SwapResult::kRefused;
  outcome.refusal = refusal;
  outcome.name = name;
  outcome.error = error;
  return outcome;
}

// The swap's own error and the journal's are given different values, ENOSPC and EIO, so that the
// two can be told apart in a message.
SwapOutcome Journal(SwapResult result, JournalEnd journalEnd) {
  SwapOutcome outcome;
  outcome.result = result;
  outcome.error = ENOSPC;
  outcome.journalEnd = journalEnd;
  if (journalEnd != JournalEnd::kNone) outcome.journalError = EIO;
  return outcome;
}

// One outcome can end differently for each actor, so a row holds three endings. With restoreOnly
// set, the first two are not looked at.
struct Case {
  const char* label;
  SwapOutcome outcome;
  Ending commit;  // the ending for a commit; a recovery's and a restore's differ where said
  Ending recovery;
  Ending restore;
  bool restoreOnly = false;  // a refusal only --restore makes
};

// The outcomes that need more than one helper call are built first and then take their place in
// the table. The steps are chosen by where they stand: toTemp is a rename that can still be
// undone, report one that comes after the commit point.
std::vector<Case> Cases() {
  const JournalStep toTemp = Step(StepKind::kRename, "LASTREAD.BBS", "MAINT.TMP");
  const JournalStep report = Step(StepKind::kReplace, "quills.asc.qc-new", "quills.asc");
  const JournalStep check = Step(StepKind::kCheck, "USERS.BBS", "");
  const JournalStep sync = Step(StepKind::kSync, ".", "");
  // Error 0 with kWritten: the check worked and found the file changed. The next outcome has the
  // same step and result, but the look itself failed, which must end as kStatFailed and not as
  // kLiveChanged.
  SwapOutcome changed =
      Failed(SwapResult::kLiveChanged, check, 0, JournalEnd::kNone, StepStopped::kWritten);
  SwapOutcome notLooked =
      Failed(SwapResult::kLiveChanged, check, EIO, JournalEnd::kNone, StepStopped::kCouldNotLook);
  SwapOutcome lookedAfter =
      Failed(SwapResult::kCutShort, report, EIO, JournalEnd::kLeft, StepStopped::kCouldNotLook);
  // Failed() derives the call from the step and would name a rename here. It was the look at
  // quills.asc that failed, so the call is replaced by the stat.
  lookedAfter.failed.failure = FailureOf(Status{EIO}, Op::kStat, "quills.asc");
  // Two calls fail in this outcome: the rename with EIO, then the rename back with EROFS. The
  // texts have to name both without mixing them up.
  SwapOutcome notUndone = Failed(SwapResult::kNotUndone, toTemp, EIO, JournalEnd::kLeft);
  notUndone.undo = {"LASTREAD.BAK", "LASTREAD.BAK.qc-new"};
  notUndone.undoError = EROFS;
  notUndone.undoFailure = FailureOf(Status{EROFS}, Op::kRenameBack, "LASTREAD.BAK", "LASTREAD.BAK.qc-new");
  // The look at the name to be renamed back failed: no rename back was tried.
  SwapOutcome notLookedInTheUndo = notUndone;
  // The copy keeps the undo step but swaps its failed call for a stat. That difference in op is
  // what the test uses to forbid any talk of a rename back.
  notLookedInTheUndo.undoError = EIO;
  notLookedInTheUndo.undoFailure = FailureOf(Status{EIO}, Op::kStat, "LASTREAD.BAK");
  // Here a rename failed and USERS.BBS was also written by another program; in writtenAtCheck the
  // check itself found the write and no call failed. Both must end as kWrittenByOther.
  SwapOutcome written = Failed(SwapResult::kWrittenByOther, toTemp, EIO, JournalEnd::kLeft);
  written.written = "USERS.BBS";
  SwapOutcome writtenAtCheck =
      Failed(SwapResult::kWrittenByOther, check, 0, JournalEnd::kLeft, StepStopped::kWritten);
  writtenAtCheck.written = "USERS.BBS";
  SwapOutcome uneven = Refused(SwapRefusal::kUneven, "");
  // The actors part ways in three rows: a swap that is done, a changed live file, which does not
  // end the night for a recovery, and an undone swap whose journal is left, which a recovery
  // reports as kRecoveryUndone. An undone swap also depends on its journal: kNone gives
  // kSwapUndone, kKept gives kSwapUndoneJournalKept.
  return {
      {"done", SwapOutcome(), Ending::kSwapped, Ending::kCompletedCutShort, Ending::kRestored},
      {"done, the directory sync failed", Journal(SwapResult::kDone, JournalEnd::kGoneUnsynced),
       Ending::kSwapNotSynced, Ending::kSwapNotSynced, Ending::kSwapNotSynced},
      {"done, the journal not removed", Journal(SwapResult::kDone, JournalEnd::kKept),
       Ending::kSwapJournalKept, Ending::kSwapJournalKept, Ending::kSwapJournalKept},
      {"a name not looked at", Refused(SwapRefusal::kCannotLook, "USERS.BAK.qc-old", EIO),
       Ending::kStatFailed, Ending::kStatFailed, Ending::kStatFailed},
      {"MAINT.TMP", Refused(SwapRefusal::kTempPresent, "MAINT.TMP"), Ending::kMaintTmp,
       Ending::kMaintTmp, Ending::kMaintTmp},
      {"a staged file missing", Refused(SwapRefusal::kOursMissing, "USERS.BAK.qc-new"),
       Ending::kOursMissing, Ending::kOursMissing, Ending::kOursMissing},
      {"a kept name in the way", Refused(SwapRefusal::kKeptInTheWay, "LASTREAD.BAK.qc-old"),
       Ending::kKeptInTheWay, Ending::kKeptInTheWay, Ending::kKeptInTheWay},
      {"a file of a generation missing", Refused(SwapRefusal::kMissing, "USERS.BAK"),
       Ending::kRestoreMissing, Ending::kRestoreMissing, Ending::kRestoreMissing, true},
      {"no regular file", Refused(SwapRefusal::kNotRegular, "USERSXI.BAK"),
       Ending::kRestoreNotRegular, Ending::kRestoreNotRegular, Ending::kRestoreNotRegular, true},
      {"uneven generations", uneven, Ending::kRestoreUneven, Ending::kRestoreUneven,
       Ending::kRestoreUneven, true},
      {"the journal not written", Journal(SwapResult::kJournalNotWritten, JournalEnd::kNone),
       Ending::kJournalNotWritten, Ending::kJournalNotWritten, Ending::kJournalNotWritten},
      {"the journal not written nor removed",
       Journal(SwapResult::kJournalNotWritten, JournalEnd::kKept), Ending::kJournalKeptUnwritten,
       Ending::kJournalKeptUnwritten, Ending::kJournalKeptUnwritten},
      {"a live file changed", changed, Ending::kLiveChanged, Ending::kNone, Ending::kLiveChanged},
      {"a live file not looked at", notLooked, Ending::kStatFailed, Ending::kStatFailed,
       Ending::kStatFailed},
      {"a rename failed and was undone",
       Failed(SwapResult::kUndone, toTemp, EIO, JournalEnd::kNone), Ending::kSwapUndone,
       Ending::kSwapUndone, Ending::kSwapUndone},
      {"a sync failed and was undone", Failed(SwapResult::kUndone, sync, EIO, JournalEnd::kNone),
       Ending::kSwapUndone, Ending::kSwapUndone, Ending::kSwapUndone},
      {"undone, then the journal not removed",
       Failed(SwapResult::kUndone, toTemp, EIO, JournalEnd::kKept), Ending::kSwapUndoneJournalKept,
       Ending::kSwapUndoneJournalKept, Ending::kSwapUndoneJournalKept},
      {"undone, the journal kept to try again",
       Failed(SwapResult::kUndone, toTemp, EIO, JournalEnd::kLeft), Ending::kSwapUndone,
       Ending::kRecoveryUndone, Ending::kSwapUndone},
      {"not undone", notUndone, Ending::kSwapNotUndone, Ending::kSwapNotUndone,
       Ending::kSwapNotUndone},
      {"not undone, the look before a rename back failed", notLookedInTheUndo,
       Ending::kSwapNotUndone, Ending::kSwapNotUndone, Ending::kSwapNotUndone},
      {"a rename after the commit point", Failed(SwapResult::kCutShort, report, EIO, JournalEnd::kLeft),
       Ending::kSwapCutShort, Ending::kSwapCutShort, Ending::kSwapCutShort},
      {"a look after the commit point", lookedAfter, Ending::kSwapCutShort, Ending::kSwapCutShort,
       Ending::kSwapCutShort},
      {"written by another program", written, Ending::kWrittenByOther, Ending::kWrittenByOther,
       Ending::kWrittenByOther},
      {"written by another program, found by a check", writtenAtCheck, Ending::kWrittenByOther,
       Ending::kWrittenByOther, Ending::kWrittenByOther},
  };
}

// Takes each outcome through the chain for each actor: ReportSwap gives the ending and the
// message, VerdictOf turns that into a verdict, and the outcome line and swap line are made from
// it. The texts are then compared with each other and with the failed calls, not with fixed
// wording, so they may be reworded as long as they keep agreeing.
TEST(Verdict, EverySwapOutcomeOfEachActorIsSaidAlikeByItsThreeTexts) {
  BbsDir dir;
  // Bare names such as MAINT.TMP are resolved in an empty test directory and not wherever the
  // tests were started. The directory is declared before the guard, so the guard is destroyed
  // first.
  ScopedWorkingDirectory in(dir.path());
  PosixFileSystem fs;
  for (const Case& c : Cases()) {
    for (const SwapActor actor : {SwapActor::kCommit, SwapActor::kRecovery, SwapActor::kRestore}) {
      const char* who = actor == SwapActor::kCommit     ? "commit"
                        : actor == SwapActor::kRecovery ? "recovery"
                                                        : "restore";
      SCOPED_TRACE(std::string(c.label) + ", " + who);
      if (c.restoreOnly && actor != SwapActor::kRestore) continue;
      // The table row is const and shared by the three actors, so the actor is set on a copy.
      SwapOutcome outcome = c.outcome;
      outcome.actor = actor;
      const PhaseResult said = ReportSwap(fs, outcome);
      const Ending expected = actor == SwapActor::kCommit     ? c.commit
                              : actor == SwapActor::kRecovery ? c.recovery
                                                              : c.restore;
      // ASSERT, because the checks that follow pick their expectations by this ending and would
      // only repeat the same mistake.
      ASSERT_EQ(said.ending, expected) << said.message;
      // kNone is expected of a recovery that found a live file changed. It yields no verdict, so
      // there are no further texts to compare.
      if (expected == Ending::kNone) {
        EXPECT_FALSE(said.ends) << "the recovery undid the swap, and the night goes on";
        continue;
      }
      ASSERT_TRUE(said.ends);
      const Verdict verdict = VerdictOf(said, 0);
      const std::string line = OutcomeText(verdict);
      // The swap line is taken for a commit alone. For the other actors it stays empty, and the
      // checks on it are skipped or hold of themselves.
      const std::string swapLine = actor == SwapActor::kCommit ? SwapLineOf(verdict) : "";
      SCOPED_TRACE("message:" + said.message + "\noutcome: " + line + "\nswap line: " + swapLine);
      EXPECT_EQ(verdict.status, StatusOf(expected));
      if (actor == SwapActor::kCommit) {
        EXPECT_FALSE(swapLine.empty()) << "a commit's summary says it";
      }

      // The failed call, as itself, in every text.
      const Failure call = FailedCallOf(outcome);
      // A refusal such as MAINT.TMP being present has no failed call and skips this. Otherwise the
      // message gives the call at the start of a line of its own, while the one-line texts carry
      // it inside a sentence, hence the two forms searched for.
      if (call.failed()) {
        EXPECT_NE(said.message.find("\n" + UnableText(call)), npos);
        EXPECT_NE(line.find("unable to " + OperationText(call)), npos);
        if (!swapLine.empty()) {
          EXPECT_NE(swapLine.find("unable to " + OperationText(call)), npos);
        }
      }
      // The call of the undo that failed, as itself, in every text too.
      const Failure undoCall = FailedUndoCallOf(outcome);
      // The parentheses set the failed undo apart from the first failure, which stands in the same
      // line as another "unable to". Without them in the search, the wrong call could satisfy the
      // check.
      if (outcome.result == SwapResult::kNotUndone) {
        ASSERT_TRUE(undoCall.failed());
        EXPECT_NE(said.message.find("\n" + UnableText(undoCall) + "\n"), npos);
        EXPECT_NE(line.find("(unable to " + OperationText(undoCall) + ")"), npos);
        if (!swapLine.empty()) {
          EXPECT_NE(swapLine.find("(unable to " + OperationText(undoCall) + ")"), npos);
        }
        if (undoCall.op != Op::kRenameBack) {
          EXPECT_EQ(Lower(said.message).find(" back to "), npos) << "no rename back was tried";
        }
      } else {
        // A result other than kNotUndone must not report a failed undo, even where a rename failed
        // and was undone.
        EXPECT_FALSE(undoCall.failed());
      }
      // The same promise of the next run.
      EXPECT_EQ(PromiseOf(line), PromiseOf(said.message));
      if (!swapLine.empty()) {
        EXPECT_EQ(PromiseOf(swapLine), PromiseOf(said.message));
      }
      // The last two endings count as done although something failed: the files are in place, and
      // the trouble is with the directory sync or the journal. A completed recovery and a restore
      // are left out, since their lines do not begin with "swapped, ".
      const bool done = expected == Ending::kSwapped || expected == Ending::kSwapNotSynced ||
                        expected == Ending::kSwapJournalKept;
      // A run that put nothing in place says so in all three.
      if (!done) {
        // rfind with position 0 looks at the start of the text alone, so a later "swapped" inside
        // the sentence does not count.
        EXPECT_NE(line.rfind("swapped, ", 0), 0u);
        EXPECT_NE(swapLine.rfind("done", 0), 0u);
      }
      if (!swapLine.empty()) {
        // Compared as two truth values, so it fails both ways: when a swap in place is not called
        // done, and when one that is not in place is.
        EXPECT_EQ(swapLine.rfind("done", 0) == 0, done);
      }
    }
  }
}

// The outcome line's words: a dry run's, a swap cut short completed first,
// and a signal that ends the process after the run could no longer stop.
TEST(Verdict, OutcomeWordsKeepTheirFirstWordsWhateverCameBeforeOrAfter) {
  // One verdict is changed step by step, and each text must keep the words of the one before it.
  // The number kept is worked out from the counts: 21 read less 3 deleted is 18.
  PhaseResult swapped = EndWith(Ending::kSwapped, std::string());
  Verdict verdict = VerdictOf(swapped, 0);
  verdict.deleted = 3;
  verdict.usersRead = 21;
  EXPECT_EQ(OutcomeText(verdict), "swapped, 3 deleted, 18 kept");
  EXPECT_EQ(verdict.status, 0);
  verdict.completedOn = "2026-12-19";
  EXPECT_EQ(OutcomeText(verdict), "completed the swap cut short on 2026-12-19, then swapped, 3 deleted, 18 kept");
  // The signal replaces the exit status by 128 + 2 = 130 but only adds to the line, because the
  // swap was already done and still has to be told.
  EndsBy(verdict, 2);  // SIGINT
  EXPECT_EQ(verdict.status, 130);
  EXPECT_EQ(OutcomeText(verdict),
            "completed the swap cut short on 2026-12-19, then swapped, 3 deleted, 18 kept, then "
            "ended by SIGINT");

  // Here the signal is the ending itself, so the line says nothing of a swap. The status follows
  // the same rule: 128 + 15 = 143.
  Verdict interrupted = VerdictOf(EndWith(Ending::kInterrupted, std::string(), "SIGTERM"), 15);
  EXPECT_EQ(OutcomeText(interrupted), "interrupted by SIGTERM");
  EXPECT_EQ(interrupted.status, 143);

  // A dry run carries the ending it foresees, with the actor and date a real recovery would have.
  // Setting dryRun turns the same verdict into what a real run would do, so the line does not
  // claim that the swap was completed.
  PhaseResult foreseen = EndWith(Ending::kCompletedCutShort, std::string());
  foreseen.actor = SwapActor::kRecovery;
  foreseen.date = "2026-12-19";
  Verdict dry = VerdictOf(foreseen, 0);
  dry.dryRun = true;
  EXPECT_EQ(OutcomeText(dry), "dry run: a real run completes the swap cut short on 2026-12-19");
}

}  // namespace
}  // namespace test
}  // namespace qc
