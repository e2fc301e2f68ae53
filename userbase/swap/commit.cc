#include "userbase/swap/commit.h"

#include "platform/process.h"
#include "userbase/pairs.h"
#include "userbase/swap/swap_runner.h"

namespace qc {
namespace {

SwapOutcome Refused(SwapRefusal why, const std::string& name, int error = 0) {
  SwapOutcome outcome;
  outcome.result = SwapResult::kRefused;
  outcome.refusal = why;
  outcome.name = name;
  outcome.error = error;
  return outcome;
}

// Notes what `name` holds now in the journal; false with the failure in
// `refusal` when it cannot be looked at.
bool Note(FileSystem& fs, Journal& journal, const std::string& name, bool report, SwapOutcome& refusal,
          KnownSum sum = KnownSum()) {
  FileStamp seen;
  bool exists = false;
  const Status looked = fs.LookAtName(name, seen, exists);
  if (!looked.ok()) {
    refusal = Refused(SwapRefusal::kCannotLook, name, looked.error);
    return false;
  }
  JournalName entry;
  entry.name = name;
  entry.report = report;
  if (!report) entry.start = StateOf(seen, exists);
  if (exists) entry.start.sum = sum;
  journal.names.push_back(entry);
  return true;
}

bool Present(const Journal& journal, const std::string& name) {
  for (const JournalName& entry : journal.names) {
    if (entry.name == name) return entry.start.exists;
  }
  return false;
}

// Why the plan cannot be carried out as the names are.
SwapOutcome PlanRefusal(const CommitPlan& plan, const Journal& journal) {
  if (Present(journal, kTempName)) return Refused(SwapRefusal::kTempPresent, kTempName);
  for (const StagedUserFile& user : plan.users) {
    if (!Present(journal, user.staged)) return Refused(SwapRefusal::kOursMissing, user.staged);
    const std::string kept = KeptNameOf(user.backup);
    if (Present(journal, kept)) return Refused(SwapRefusal::kKeptInTheWay, kept);
  }
  for (const StagedReport& report : plan.reports) {
    if (!Present(journal, report.staged)) return Refused(SwapRefusal::kOursMissing, report.staged);
  }
  return SwapOutcome();
}

void AddRename(Journal& journal, int pair, const std::string& from, const std::string& to) {
  journal.steps.push_back({StepKind::kRename, pair, from, to});
}

std::vector<std::string> StagedNamesOf(const CommitPlan& plan) {
  std::vector<std::string> staged;
  for (const StagedUserFile& user : plan.users) staged.push_back(user.staged);
  for (const StagedReport& report : plan.reports) staged.push_back(report.staged);
  return staged;
}

SwapOutcome PlanAndCarryOut(FileSystem& fs, const CommitPlan& plan) {
  Journal journal;
  SwapOutcome refusal = PlanCommitJournal(fs, plan, journal);
  if (refusal.result != SwapResult::kDone) {
    DiscardStaged(fs, StagedNamesOf(plan), refusal);
    return refusal;
  }
  FileStamp liveRead[kPairCount];
  for (int p = 0; p < kPairCount; ++p) liveRead[p] = plan.users[p].liveAtOpen;
  return WriteAndCarryOut(fs, journal, liveRead, SwapActor::kCommit);
}

}  // namespace

// The steps, pair by pair: the check that the live file is as read; the
// old backup out of the way (when there is one) and this run's file under
// the backup name; the swap of the pair. Then the commit point: the
// directory synced, the reports put in place, the old backups removed and
// the directories synced.
SwapOutcome PlanCommitJournal(FileSystem& fs, const CommitPlan& plan, Journal& journal) {
  journal = Journal();
  journal.purpose = JournalPurpose::kCommit;
  SwapOutcome refusal;
  for (int p = 0; p < kPairCount; ++p) {
    const StagedUserFile& user = plan.users[p];
    journal.live[p] = user.live;
    journal.backup[p] = user.backup;
    if (!Note(fs, journal, user.live, false, refusal) || !Note(fs, journal, user.backup, false, refusal) ||
        !Note(fs, journal, user.staged, false, refusal, user.stagedSum) ||
        !Note(fs, journal, KeptNameOf(user.backup), false, refusal)) {
      return refusal;
    }
  }
  if (!Note(fs, journal, kTempName, false, refusal)) return refusal;
  for (const StagedReport& report : plan.reports) {
    if (!Note(fs, journal, report.staged, false, refusal, report.sum) ||
        !Note(fs, journal, report.final, true, refusal)) {
      return refusal;
    }
  }
  refusal = PlanRefusal(plan, journal);
  if (refusal.result != SwapResult::kDone) return refusal;

  for (int p = 0; p < kPairCount; ++p) {
    const StagedUserFile& user = plan.users[p];
    journal.steps.push_back({StepKind::kCheck, p, user.live, ""});
    if (Present(journal, user.backup)) AddRename(journal, p, user.backup, KeptNameOf(user.backup));
    AddRename(journal, p, user.staged, user.backup);
    journal.staged[p] = true;
    journal.stagedName[p] = user.staged;
    Rename renames[kSwapRenameCount];
    SwapRenames(user.live, user.backup, renames);
    for (const Rename& rename : renames) AddRename(journal, p, rename.from, rename.to);
  }
  journal.commitPoint = journal.steps.size();
  journal.ownerKnown = true;
  journal.owner = plan.users[0].liveAtOpen.owner;
  journal.group = plan.users[0].liveAtOpen.group;
  journal.steps.push_back({StepKind::kSync, -1, ".", ""});
  for (const StagedReport& report : plan.reports) {
    journal.steps.push_back({StepKind::kReplace, -1, report.staged, report.final});
  }
  for (const StagedUserFile& user : plan.users) {
    if (Present(journal, user.backup)) {
      journal.steps.push_back({StepKind::kUnlink, -1, KeptNameOf(user.backup), ""});
    }
  }
  if (plan.syncDirs.empty()) journal.steps.push_back({StepKind::kSync, -1, ".", ""});
  for (const std::string& dir : plan.syncDirs) {
    journal.steps.push_back({StepKind::kSync, -1, dir, ""});
  }
  return SwapOutcome();
}

SwapOutcome CommitGeneration(FileSystem& fs, const CommitPlan& plan) {
  const SignalHold hold;
  return PlanAndCarryOut(fs, plan);
}

}  // namespace qc
