#include "userbase/swap/commit.h"

#include "platform/process.h"
#include "userbase/night_facts.h"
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

// The names of a keeping night, kept generations and their files.
std::string Kept(const std::string& name) { return std::string(kKeptGenerationsDir) + "/" + name; }
std::string In(const std::string& dir, const std::string& name) { return dir + "/" + name; }
const char* const kGenerationFiles[] = {kUserBasePairs[0].backup, kUserBasePairs[1].backup,
                                        kUserBasePairs[2].backup, kNightRecordName};

// Whether the record beside the live base goes with the generation kept.
bool RecordMoves(const CommitPlan& plan) { return plan.keep.keeping && plan.keep.recordMoves; }
bool IsRecord(const StagedReport& report) { return report.final == kNightRecordName; }

// The files that go into the generation kept tonight: each old backup
// there, and the record that tells of it.
std::vector<std::string> KeptFiles(const CommitPlan& plan, const Journal& journal) {
  std::vector<std::string> files;
  for (const StagedUserFile& user : plan.users) {
    if (Present(journal, user.backup)) files.push_back(user.backup);
  }
  if (RecordMoves(plan)) files.push_back(kNightRecordName);
  return files;
}

// What each name of the keeping steps holds now: the directory, the
// generation's names before and after it is put in place, and each
// generation pruned with its files, before and after its removal begins.
bool NoteKeeping(FileSystem& fs, const CommitPlan& plan, Journal& journal, SwapOutcome& refusal) {
  const std::string staged = StagedNameOf(Kept(plan.keep.name));
  const std::string placed = Kept(plan.keep.name);
  if (!Note(fs, journal, kKeptGenerationsDir, false, refusal) || !Note(fs, journal, staged, false, refusal) ||
      !Note(fs, journal, placed, false, refusal)) {
    return false;
  }
  for (const std::string& file : KeptFiles(plan, journal)) {
    if (!Note(fs, journal, In(staged, file), false, refusal) || !Note(fs, journal, In(placed, file), false, refusal)) {
      return false;
    }
  }
  for (const std::string& name : plan.keep.remove) {
    const std::string going = KeptNameOf(Kept(name));
    if (!Note(fs, journal, Kept(name), false, refusal) || !Note(fs, journal, going, false, refusal)) return false;
    for (const char* file : kGenerationFiles) {
      if (!Note(fs, journal, In(Kept(name), file), false, refusal) || !Note(fs, journal, In(going, file), false, refusal)) {
        return false;
      }
    }
  }
  return true;
}

// Why the keeping steps cannot be taken as the names are: a name they
// make or rename to is taken.
SwapOutcome KeepRefusal(const CommitPlan& plan, const Journal& journal) {
  std::vector<std::string> free = {StagedNameOf(Kept(plan.keep.name)), Kept(plan.keep.name)};
  for (const std::string& name : plan.keep.remove) free.push_back(KeptNameOf(Kept(name)));
  for (const std::string& name : free) {
    if (Present(journal, name)) return Refused(SwapRefusal::kKeptInTheWay, name);
  }
  return SwapOutcome();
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
  if (plan.keep.keeping) return KeepRefusal(plan, journal);
  return SwapOutcome();
}

void AddRename(Journal& journal, int pair, const std::string& from, const std::string& to) {
  journal.steps.push_back({StepKind::kRename, pair, from, to});
}

void AddSync(Journal& journal, const std::string& dir) { journal.steps.push_back({StepKind::kSync, -1, dir, ""}); }

// After the commit point, in place of the old backups' removal: the
// generation they make, with its record, moved into a directory of its own
// and put in place under its name; then each generation pruned renamed
// out of the way, emptied and removed; then the night's record under its
// name. Each change of names is synced before the next depends on it, so
// that a power cut leaves the names as after some of the steps.
void AddKeepingSteps(const CommitPlan& plan, Journal& journal) {
  const std::string staged = StagedNameOf(Kept(plan.keep.name));
  const std::string placed = Kept(plan.keep.name);
  if (plan.keep.makeDir) {
    journal.steps.push_back({StepKind::kMkdir, -1, kKeptGenerationsDir, ""});
    AddSync(journal, ".");
  }
  journal.steps.push_back({StepKind::kMkdir, -1, staged, ""});
  AddSync(journal, kKeptGenerationsDir);
  for (const std::string& file : KeptFiles(plan, journal)) {
    const std::string from = file == kNightRecordName ? file : KeptNameOf(file);
    AddRename(journal, -1, from, In(staged, file));
  }
  AddSync(journal, staged);
  AddSync(journal, ".");
  AddRename(journal, -1, staged, placed);
  AddSync(journal, kKeptGenerationsDir);
  for (const std::string& name : plan.keep.remove) {
    const std::string going = KeptNameOf(Kept(name));
    AddRename(journal, -1, Kept(name), going);
    AddSync(journal, kKeptGenerationsDir);
    for (const char* file : kGenerationFiles) {
      if (Present(journal, In(Kept(name), file))) journal.steps.push_back({StepKind::kUnlink, -1, In(going, file), ""});
    }
    AddSync(journal, going);
    journal.steps.push_back({StepKind::kRmdir, -1, going, ""});
    AddSync(journal, kKeptGenerationsDir);
  }
  if (!RecordMoves(plan)) return;
  for (const StagedReport& report : plan.reports) {
    if (IsRecord(report)) AddRename(journal, -1, report.staged, report.final);
  }
  AddSync(journal, ".");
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
    // The record kept with its generation is moved, not replaced: its
    // name is noted as any the steps move.
    const bool moved = RecordMoves(plan) && IsRecord(report);
    if (!Note(fs, journal, report.staged, false, refusal, report.sum) ||
        !Note(fs, journal, report.final, !moved, refusal)) {
      return refusal;
    }
  }
  if (plan.keep.keeping && !NoteKeeping(fs, plan, journal, refusal)) return refusal;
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
  if (plan.keep.keeping) AddKeepingSteps(plan, journal);
  for (const StagedReport& report : plan.reports) {
    if (RecordMoves(plan) && IsRecord(report)) continue;
    journal.steps.push_back({StepKind::kReplace, -1, report.staged, report.final});
  }
  for (const StagedUserFile& user : plan.users) {
    if (Present(journal, user.backup) && !plan.keep.keeping) {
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
