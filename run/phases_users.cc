// The phases from the first user read to the swap: every user assessed and
// written, the dry run's end, the checked close, the checks before the
// swap, the commit; and --restore.
#include <string>
#include <utility>

#include "assess/day_number.h"
#include "platform/failure.h"
#include "platform/process.h"
#include "report/banner.h"
#include "report/dry_run.h"
#include "run/handle_user.h"
#include "run/name_tables.h"
#include "run/night_record_file.h"
#include "run/phases.h"
#include "run/run_files.h"
#include "run/swap_text.h"
#include "userbase/swap/commit.h"
#include "run/restore_kept.h"

namespace qc {
namespace {

constexpr char kNothingChanged[] = "\nNothing was changed: every file is as it was before the run.\n";
constexpr char kMaintTmpVerdict[] =
    "MAINT.TMP is present: a real run would open nothing and end with status 255";

std::string Num(long value) { return std::to_string(value); }

// What the commit puts in place: each staged user file over its backup name
// and the swap of each pair, then each staged report over its name, then the
// directories synced. The staged files are handed to the commit.
CommitPlan PlanOf(Run& run) {
  CommitPlan plan;
  for (const RunFile& entry : kRunFiles) {
    if (!IsOutput(entry) || !Opens(run, entry)) continue;
    StagedFile& staged = StagedOf(run.files, entry);
    if (entry.role == FileRole::kRewritten) {
      StagedUserFile& user = plan.users[entry.pair];
      user.live = NameOf(LiveFile(entry.pair));
      user.backup = staged.finalPath();
      user.staged = staged.HandOver();
      user.liveAtOpen = run.files.liveRead[entry.pair];
      user.stagedSum = staged.contentSum();
    } else {
      const std::string finalPath = staged.finalPath();
      plan.reports.push_back({staged.HandOver(), finalPath, staged.contentSum()});
    }
  }
  plan.syncDirs.push_back(".");
  if (!run.bulletinDir.empty()) plan.syncDirs.push_back(run.bulletinDir);
  plan.keep = run.keep;
  return plan;
}

}  // namespace

bool GuardStops(const DashOptions& dash, const RunCounts& counts) {
  if (!dash.hasMaxDelete) return false;
  if (dash.maxDeletePercent) return counts.deleted * 100 > dash.maxDelete * counts.usersRead;
  return counts.deleted > dash.maxDelete;
}

std::string GuardText(const DashOptions& dash) {
  return "--max-delete=" + Num(dash.maxDelete) + (dash.maxDeletePercent ? "%" : "");
}

// Every user in turn: assessed, shown, written.
PhaseResult AssessUsers(Run& run) {
  const Today today = ComputeToday(CurrentLocalDate());
  UserOutputs outputs;
  outputs.bulletins = &run.files.bulletins;
  outputs.records = &run.files.out;
  outputs.record = &run.files.record.file();
  if (run.settings.logEnabled) outputs.log = &run.files.log.file();
  outputs.quiet = run.dash.quiet;
  const bool showsVerdicts = run.ShowsVerdicts();
  UserInPlace records;
  ShownName shown;
  UserRecord before;  // for a verdict shown: what changed
  for (;;) {
    const ReadResult read = run.NextUser(records);
    if (read == ReadResult::kEnd) return ReadFailure(run);
    if (read == ReadResult::kCompanionMissing) {
      // The counts agreed at the open: a file failed, or changed since.
      PhaseResult failed = ReadFailure(run);
      if (!failed.ends) failed = LiveChanged(run);
      if (failed.ends) return failed;
      return EndWith(Ending::kInconsistent, InconsistentMessage(SizesRead(run.files)));
    }
    UserRecord& user = *records.user;
    if (showsVerdicts) before = user;
    const UserVerdict verdict = HandleUser(user, *records.lastRead, *records.usersExt,
                                           run.settings, today, outputs, shown);
    if (showsVerdicts) ShowDryRunVerdict(before, user, verdict, shown);
    run.counts.Add(verdict);
    run.levels.Add(verdict.levelBefore);
    if (run.counts.usersRead % 4096 == 0 && InterruptNoted(run)) return Interrupted(run);
  }
}

// A dry run ends here, with the status the real run would have as far as
// reading can tell: the guard's verdict, or the stop it read on past.
PhaseResult FinishDryRun(Run& run) {
  const bool guardStops = GuardStops(run.dash, run.counts);
  if (run.dash.hasMaxDelete) {
    run.dryRunNotes.push_back(GuardText(run.dash) +
                              (guardStops ? ": would stop the run (" : ": would let the run swap (") +
                              Num(run.counts.deleted) + " users deleted)");
  }
  if (run.FirstReadOnPast() == Ending::kMaintTmp) {
    run.dryRunNotes.push_back(kMaintTmpVerdict);
    return EndWith(Ending::kMaintTmp, "\n" + std::string(kMaintTmpVerdict) + "." + DescribeUserBaseNames(run.fs));
  }
  // Any other stop the dry run read on past (the kept backup): the real
  // run stops there before it reads a user.
  if (run.FirstReadOnPast() != Ending::kNone) return EndWith(run.FirstReadOnPast(), std::string());
  return EndWith(guardStops ? Ending::kGuard : Ending::kWouldSwap, std::string());
}

PhaseResult AsTheRealRunWouldEnd(const Run& run, PhaseResult result) {
  if (!result.ends || run.FirstReadOnPast() != Ending::kMaintTmp ||
      !StopsBeforeAnyChange(result.ending)) {
    return result;
  }
  result.message += "\n" + std::string(kMaintTmpVerdict) + ".\n";
  result.ending = Ending::kMaintTmp;
  return result;
}

// Closes every staged file (flushed, synced) in the order opened; the first
// that failed, written or read, ends the run.
PhaseResult CloseChecked(Run& run) {
  WriteBulletinFooters(run.files.bulletins);
  WriteNightRecordTail(run);
  PhaseResult result = ReadFailure(run);
  for (const RunFile& entry : kRunFiles) {
    if (!IsOutput(entry)) continue;
    if (!result.ends && InterruptNoted(run)) return Interrupted(run);
    const Status closed = StagedOf(run.files, entry).Finish();
    if (closed.ok() || result.ends) continue;
    result = EndWith(Ending::kWriteFailed,
                     "\n" + UnableText(FailureOf(closed, Op::kWrite, ShownNameOf(entry))) + kNothingChanged,
                     ShownNameOf(entry));
  }
  return result;
}

PhaseResult CheckLiveUnchanged(Run& run) {
  return LiveChanged(run);
}

PhaseResult CheckGuard(Run& run) {
  if (!GuardStops(run.dash, run.counts)) return GoOn();
  return EndWith(Ending::kGuard, "\nThis run would delete " + Num(run.counts.deleted) + " of " +
                     Num(run.counts.usersRead) + " users, more than " + GuardText(run.dash) +
                     " allows." + kNothingChanged);
}

PhaseResult CommitRun(Run& run) {
  // The signals wait from here until the commit is done (the commit's own
  // hold nests in this one); one that came before stops the run still.
  const SignalHold hold;
  if (InterruptNoted(run)) return Interrupted(run);
  ShowClosingText();
  run.swap = CommitGeneration(run.fs, PlanOf(run));
  return ReportSwap(run.fs, run.swap);
}

// --restore: the backup generation exchanged with the live one, its record
// along when there is one of ours; or with --restore=NAME the kept
// generation NAME.
PhaseResult Restore(Run& run) {
  return run.dash.restoreName.empty() ? RestoreBackup(run) : RestoreKept(run);
}

}  // namespace qc
