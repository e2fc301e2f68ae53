#include "run/restore_kept.h"

#include <vector>

#include "platform/failure.h"
#include "report/names.h"
#include "report/set_aside_record.h"
#include "run/generations_list.h"
#include "run/open_failure.h"
#include "run/phases.h"
#include "run/swap_text.h"
#include "userbase/staged_file.h"
#include "userbase/swap/restore.h"

namespace qc {
namespace {

PhaseResult Refuse(Ending ending, const std::string& why, const std::string& subject) {
  return EndWith(ending, "\n" + why + kNothingRestored, subject);
}

PhaseResult Unable(const Failure& failure, Ending ending) {
  return Refuse(ending, UnableText(failure), failure.name);
}

// Why generation `dir` may not be put live, as CheckGeneration found it; an
// ended result when it may not.
PhaseResult Refusal(const std::string& name, const std::string& dir, const GenerationCheck& check) {
  if (!check.present) {
    return Refuse(Ending::kRestoreMissing,
                  dir + " is missing: no generation of that name is kept\n(--generations lists those that are).",
                  dir);
  }
  if (!check.directory) {
    return Refuse(Ending::kRestoreNotOurs,
                  dir + " is not a directory (a link, or a file in its place): no generation\nis put live "
                        "through it.",
                  dir);
  }
  if (!check.Whole()) {
    return Refuse(Ending::kRestoreNotWhole,
                  "Generation " + name + " is not whole: " + NotWholeBecause(check) +
                      ".\nOnly a whole generation is put live.",
                  name);
  }
  if (!check.Ours()) {
    return Refuse(Ending::kRestoreNotOurs,
                  dir + " holds other names too: " + OtherNamesText(check) +
                      ".\nOnly a generation as this program kept it is put live: see what they are,\nand move "
                      "them away.",
                  dir);
  }
  return GoOn();
}

// The staged record, written and synced beside the live base, under the
// name a night's own record is staged under (the two never meet: each run
// holds the directory's lock); an ended result when it could not be.
PhaseResult StageRecord(Run& run, const std::string& text, KeptRestore& kept) {
  RemoveLeftovers(run, "", {kept.stagedRecord});
  // The record it replaces: a name that cannot be replaced would stop the
  // exchange once the user base is live.
  Status status = CheckReplaceable(run.fs, kept.record);
  if (!status.ok()) {
    return Refuse(Ending::kOpenFailed,
                  PrintableName(kept.record) + " cannot be replaced (" + ErrorText(status.error) +
                      "): the exchange\nwould stop once the user base is live.",
                  PrintableName(kept.record));
  }
  FileStamp replaced;
  bool there = false;
  status = run.fs.LookAtName(kept.record, replaced, there);
  if (!status.ok()) return Unable(FailureOf(status, Op::kStat, PrintableName(kept.record)), Ending::kStatFailed);
  StagedFile staged;
  status = staged.Create(run.fs, kNightRecordName, FileMode::kWriteBinary);
  if (!status.ok()) return Unable(FailureOf(status, Op::kCreate, kept.stagedRecord), Ending::kCreateFailed);
  // As every staged output, it takes the owner and mode of the file it replaces.
  status = SetOwnerAndMode(staged.file(), replaced.owner, replaced.group, replaced.mode);
  if (!status.ok()) {
    return EndWith(Ending::kOwnerNotKept,
                   OwnerFailure(kept.stagedRecord, "the " + PrintableName(kept.record) + " it replaces", replaced,
                                status.error, {kept.record}),
                   kept.stagedRecord);
  }
  static_cast<void>(WriteText(staged.file(), text));
  status = staged.Finish();
  if (!status.ok()) return Unable(FailureOf(status, Op::kWrite, kept.stagedRecord), Ending::kWriteFailed);
  kept.recordSum = staged.contentSum();
  staged.HandOver();
  return GoOn();
}

// The exchange of the live generation with the one in `dir`, whose record
// is `record`: the record the directory is to hold afterwards staged, then
// the journal carried out.
PhaseResult ExchangeKeepingRecord(Run& run, const std::string& name, const std::string& dir,
                                  const std::string& record) {
  KeptRestore kept;
  kept.dir = dir;
  kept.record = KeptNameOf(dir, kNightRecordName);
  kept.stagedRecord = StagedNameOf(kNightRecordName);
  bool lookedAll = true;
  bool exists[kPairCount] = {false, false, false};
  for (int p = 0; p < kPairCount; ++p) {
    lookedAll = lookedAll && run.fs.LookAtName(kUserBasePairs[p].live, kept.liveRead[p], exists[p]).ok();
  }
  FileStamp temp;
  bool tempPresent = true;
  lookedAll = lookedAll && run.fs.LookAtName(kTempName, temp, tempPresent).ok();
  // Where the live names hold no whole generation, or MAINT.TMP is there,
  // the exchange refuses and says why: nothing is staged for it.
  if (lookedAll && !tempPresent && IsWholeGeneration(kept.liveRead, exists)) {
    const std::string after = RecordAfterExchange(record, name, run.startedAt(), kept.liveRead);
    const PhaseResult staged = StageRecord(run, after, kept);
    if (staged.ends) return staged;
  }
  run.swap = RestoreKeptGeneration(run.fs, kept);
  return ReportSwap(run.fs, run.swap);
}

}  // namespace

std::string RecordAfterExchange(const std::string& record, const std::string& name, const std::string& when,
                                const FileStamp (&live)[kPairCount]) {
  std::string before;
  NightFacts facts;
  if (QuotedRecord(record, before) && ParseNightFacts(before, facts)) {
    bool same = true;
    for (int p = 0; p < kPairCount; ++p) {
      same = same && AsRead(facts.read.of[p], live[p]) &&
             WholeRecords(kUserBasePairs[p], live[p].size) == facts.usersRead;
    }
    if (same) return before;
  }
  return SetAsideRecord(when, name, UserBaseReadFrom(live), WholeRecords(kUserBasePairs[0], live[0].size),
                        record);
}

PhaseResult RestoreKept(Run& run) {
  const std::string& name = run.dash.restoreName;
  const std::string dir = std::string(kKeptGenerationsDir) + "/" + name;
  // Followed, a link would put live what is no kept generation.
  FileStamp stamp;
  bool there = false;
  Status looked = run.fs.LookAtName(kKeptGenerationsDir, stamp, there);
  if (!looked.ok()) return Unable(FailureOf(looked, Op::kStat, kKeptGenerationsDir), Ending::kStatFailed);
  if (there && !IsDirectory(stamp)) {
    return Refuse(Ending::kKeptDirNotDir,
                  std::string(kKeptGenerationsDir) +
                      " is not a directory (a link, or a file in its place): no generation\nis put live "
                      "through it.",
                  kKeptGenerationsDir);
  }
  GenerationCheck check;
  looked = CheckGeneration(run.fs, dir, check);
  if (!looked.ok()) return Unable(FailureOf(looked, Op::kRead, dir), Ending::kReadFailed);
  PhaseResult refused = Refusal(name, dir, check);
  if (refused.ends) return refused;

  return ExchangeKeepingRecord(run, name, dir, check.recordText);
}

PhaseResult RestoreBackup(Run& run) {
  GenerationCheck check;
  const Status looked = CheckGeneration(run.fs, ".", check);
  if (!looked.ok()) return Unable(FailureOf(looked, Op::kRead, "the .BAK generation"), Ending::kReadFailed);
  // A base from before the record existed: the files alone are exchanged.
  if (!check.recordOurs) {
    run.swap = RestoreGeneration(run.fs);
    return ReportSwap(run.fs, run.swap);
  }
  return ExchangeKeepingRecord(run, kBackupGenerationName, ".", check.recordText);
}

}  // namespace qc
