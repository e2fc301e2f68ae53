#include "userbase/keep_plan.h"

#include <algorithm>

#include "userbase/night_facts.h"
#include "userbase/pairs.h"

namespace qc {
namespace {

KeepPlanning Failed(Status status, Op op, const std::string& name) {
  KeepPlanning planning;
  planning.refusal = KeepRefusal::kFailed;
  planning.failure = FailureOf(status, op, name);
  return planning;
}

std::string KeptPath(const std::string& name) { return std::string(kKeptGenerationsDir) + "/" + name; }

}  // namespace

KeepPlanning PlanKeeping(FileSystem& fs, int keep, const std::string& tonight, KeepPlan& plan) {
  plan = KeepPlan();
  plan.keep = keep;
  if (keep <= 1) return KeepPlanning();
  // The directory of kept generations first: a link or a file in its place
  // keeps nothing through it, whatever else is there.
  FileStamp dir;
  bool dirThere = false;
  Status looked = fs.LookAtName(kKeptGenerationsDir, dir, dirThere);
  if (!looked.ok()) return Failed(looked, Op::kStat, kKeptGenerationsDir);
  if (dirThere && !IsDirectory(dir)) {
    KeepPlanning refused;
    refused.refusal = KeepRefusal::kNotDirectory;
    refused.failure.name = kKeptGenerationsDir;
    return refused;
  }
  const Status writable = fs.CanCreateIn(dirThere ? std::string(kKeptGenerationsDir) + "/" : std::string());
  if (!writable.ok()) {
    KeepPlanning refused;
    refused.refusal = KeepRefusal::kNotWritable;
    refused.failure = FailureOf(writable, Op::kCreate, dirThere ? kKeptGenerationsDir : ".");
    return refused;
  }
  plan.makeDir = !dirThere;

  // The .BAK generation, with the record of the night that ran on it.
  looked = CheckGeneration(fs, ".", plan.kept);
  if (!looked.ok()) return Failed(looked, Op::kRead, kNightRecordName);
  bool anyBackup = false;
  for (int p = 0; p < kPairCount; ++p) {
    FileStamp stamp;
    bool there = false;
    looked = fs.LookAtName(kUserBasePairs[p].backup, stamp, there);
    if (!looked.ok()) return Failed(looked, Op::kStat, kUserBasePairs[p].backup);
    anyBackup = anyBackup || there;
  }
  if (!anyBackup) return KeepPlanning();
  FileStamp record;
  bool recordThere = false;
  looked = fs.LookAtName(kNightRecordName, record, recordThere);
  if (!looked.ok()) return Failed(looked, Op::kStat, kNightRecordName);
  plan.recordMoves = recordThere && IsRegular(record);
  plan.ours = plan.kept.Whole();

  KeptNames names;
  looked = ListKeptGenerations(fs, kKeptGenerationsDir, names);
  if (!looked.ok()) return Failed(looked, Op::kRead, kKeptGenerationsDir);
  std::vector<std::string> taken = names.generations;
  taken.insert(taken.end(), names.others.begin(), names.others.end());
  // A generation with no record of ours has no night of its own: tonight's
  // date names it.
  if (!NameForNight(plan.kept.recordOurs ? plan.kept.facts.night : tonight, taken, plan.name)) {
    plan.noName = true;
    plan.name.clear();
    return KeepPlanning();
  }
  plan.keeping = true;

  std::vector<KeptGeneration> newestFirst;
  std::vector<std::pair<std::string, GenerationCheck>> checks;
  names.generations.push_back(plan.name);
  for (const std::string& name : SortKeptNames(names.generations).generations) {
    GenerationCheck check = plan.kept;
    if (name != plan.name) {
      looked = CheckGeneration(fs, KeptPath(name), check);
      if (!looked.ok()) return Failed(looked, Op::kRead, KeptPath(name));
    }
    newestFirst.push_back({name, name == plan.name ? plan.ours : check.Ours()});
    checks.push_back({name, check});
  }
  // Newest by the night its record tells of, the name breaking ties: a
  // generation --restore=NAME put aside under an older name is the user base
  // that was live until then, and goes after the ones older than it.
  std::vector<size_t> order(newestFirst.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto nightOf = [&checks](size_t i) {
    return checks[i].second.recordOurs ? checks[i].second.facts.night : std::string();
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return nightOf(a) > nightOf(b); });
  std::vector<KeptGeneration> byNight;
  for (size_t i : order) byNight.push_back(newestFirst[i]);
  const Pruning pruning = PlanPruning(byNight, keep);
  for (auto it = pruning.remove.rbegin(); it != pruning.remove.rend(); ++it) {
    if (*it != plan.name) plan.remove.push_back(*it);
  }
  for (const auto& check : checks) {
    if (std::find(pruning.leftAlone.begin(), pruning.leftAlone.end(), check.first) != pruning.leftAlone.end()) {
      plan.leftAlone.push_back(check);
    }
  }
  return KeepPlanning();
}

}  // namespace qc
