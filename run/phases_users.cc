// The phases from the first user read to the swap: every user assessed and
// written, the dry run's end, the checked close, the checks before the
// swap, the commit; and --restore.
#include <string>
#include <utility>

#include "assess/day_number.h"
#include "platform/process.h"
#include "report/banner.h"
#include "report/dry_run.h"
#include "run/handle_user.h"
#include "run/name_tables.h"
#include "run/phases.h"
#include "run/run_files.h"
#include "run/swap_text.h"
#include "userbase/swap/commit.h"
#include "userbase/swap/restore.h"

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

// Every user in turn: assessed, shown, written (a dry run writes nothing).
PhaseResult AssessUsers(Run& run) {
  const bool dry = run.dash.dryRun;
  const Today today = ComputeToday(CurrentLocalDate());
  UserOutputs outputs;
  if (!dry) {
    outputs.bulletins = &run.files.bulletins;
    outputs.records = &run.files.out;
  }
  if (run.logging) outputs.log = &run.files.log;
  outputs.quiet = run.dash.quiet;
  UserInPlace records;
  ShownName shown;
  UserRecord before;  // the dry run shows what changed
  // A dry run reads USERS.BBS alone: the companions' records are never
  // written, and their counts were checked from their sizes.
  static const LastReadRecord kNoLastRead = {};
  static const UserExtRecord kNoUsersExt = {};
  for (;;) {
    if (dry) {
      records.user = reinterpret_cast<UserRecord*>(
          ReadInPlace(run.files.in.users, run.files.in.spillUser.bytes, kUserRecordSize));
      if (!records.user) return ReadFailure(run);
      records.lastRead = &kNoLastRead;
      records.usersExt = &kNoUsersExt;
    } else {
      const ReadResult read = ReadNextUser(run.files.in, records);
      if (read == ReadResult::kEnd) return ReadFailure(run);
      if (read == ReadResult::kCompanionMissing) {
        // The counts agreed at the open: a file failed, or changed since.
        PhaseResult failed = ReadFailure(run);
        if (!failed.ends) failed = LiveChanged(run);
        if (failed.ends) return failed;
        return EndWith(RunEnding::kInconsistent, InconsistentMessage(WholeRecordsRead(run.files)),
                       kExitStopped);
      }
    }
    UserRecord& user = *records.user;
    if (dry) before = user;
    const UserVerdict verdict = HandleUser(user, *records.lastRead, *records.usersExt,
                                           run.settings, today, outputs, shown);
    if (dry && !run.dash.quiet) ShowDryRunVerdict(before, user, verdict, shown);
    run.counts.Add(verdict);
    run.levels.Add(verdict.levelBefore);
    if (run.counts.usersRead % 4096 == 0 && InterruptNoted(run)) return Interrupted(run);
  }
}

// A dry run ends here, with the status the real run would have as far as
// reading can tell: the guard's verdict, or MAINT.TMP.
PhaseResult FinishDryRun(Run& run) {
  if (!run.dash.dryRun) return GoOn();
  const bool guardStops = GuardStops(run.dash, run.counts);
  if (run.dash.hasMaxDelete) {
    run.dryRunNotes.push_back(GuardText(run.dash) +
                              (guardStops ? ": would stop the run (" : ": would let the run swap (") +
                              Num(run.counts.deleted) + " users deleted)");
  }
  if (run.tempPresent) {
    run.dryRunNotes.push_back(kMaintTmpVerdict);
    return EndWith(RunEnding::kDryRun, "\n" + std::string(kMaintTmpVerdict) + "." + DescribeUserBaseNames(run.fs),
                   kExitSwapFailed);
  }
  return EndWith(RunEnding::kDryRun, std::string(),
                 guardStops || run.keptBackupStays ? kExitStopped : kExitOk);
}

PhaseResult AsTheRealRunWouldEnd(const Run& run, PhaseResult result) {
  if (!result.ends || !run.tempPresent || result.status != kExitStopped ||
      result.ending == RunEnding::kDryRun) {
    return result;
  }
  result.message += "\n" + std::string(kMaintTmpVerdict) + ".\n";
  result.status = kExitSwapFailed;
  result.ending = RunEnding::kMaintTmp;
  return result;
}

// Closes every staged file (flushed, synced) in the order opened; the first
// that failed, written or read, ends the run.
PhaseResult CloseChecked(Run& run) {
  WriteBulletinFooters(run.files.bulletins);
  PhaseResult result = ReadFailure(run);
  for (const RunFile& entry : kRunFiles) {
    if (!IsOutput(entry)) continue;
    if (!result.ends && InterruptNoted(run)) return Interrupted(run);
    const Status closed = StagedOf(run.files, entry).Finish();
    if (closed.ok() || result.ends) continue;
    result = EndWith(RunEnding::kWriteFailed, std::string("\nUnable to write ") + ShownNameOf(entry) + ": " +
                         ErrorText(closed.error) + kNothingChanged,
                     kExitStopped, ShownNameOf(entry));
  }
  return result;
}

PhaseResult CheckLiveUnchanged(Run& run) {
  return LiveChanged(run);
}

PhaseResult CheckGuard(Run& run) {
  if (!GuardStops(run.dash, run.counts)) return GoOn();
  return EndWith(RunEnding::kGuard, "\nThis run would delete " + Num(run.counts.deleted) + " of " +
                     Num(run.counts.usersRead) + " users, more than " + GuardText(run.dash) +
                     " allows." + kNothingChanged,
                 kExitStopped);
}

PhaseResult CommitRun(Run& run) {
  // The signals wait from here until the commit is done; one that came
  // before stops the run still.
  HoldSignals();
  if (InterruptNoted(run)) {
    ReleaseSignals();
    return Interrupted(run);
  }
  ShowClosingText();
  run.swap = CommitGeneration(run.fs, PlanOf(run));
  SwapReport report = ReportSwap(run.fs, run.swap);
  return EndWith(RunEnding::kSwap, std::move(report.message), report.status);
}

// --restore: the backup generation exchanged with the live one.
PhaseResult Restore(Run& run) {
  run.swap = RestoreGeneration(run.fs);
  SwapReport report = ReportSwap(run.fs, run.swap);
  return EndWith(RunEnding::kRestore, std::move(report.message), report.status);
}

}  // namespace qc
