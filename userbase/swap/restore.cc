#include "userbase/swap/restore.h"

#include "platform/process.h"
#include "userbase/pairs.h"
#include "userbase/swap/swap_runner.h"

namespace qc {
namespace {

SwapOutcome Refused(SwapRefusal why, const std::string& name, int error = 0) {
  SwapOutcome outcome;
  outcome.actor = SwapActor::kRestore;
  outcome.result = SwapResult::kRefused;
  outcome.refusal = why;
  outcome.name = name;
  outcome.error = error;
  return outcome;
}

SwapOutcome ExchangeGenerations(FileSystem& fs) {
  Journal journal;
  journal.purpose = JournalPurpose::kRestore;
  FileStamp stamps[kPairCount][2];
  bool exists[kPairCount][2];
  for (int p = 0; p < kPairCount; ++p) {
    journal.live[p] = kUserBasePairs[p].live;
    journal.backup[p] = kUserBasePairs[p].backup;
    for (int g = 0; g < 2; ++g) {
      const std::string& name = g == 0 ? journal.live[p] : journal.backup[p];
      const Status looked = fs.LookAtName(name, stamps[p][g], exists[p][g]);
      if (!looked.ok()) return Refused(SwapRefusal::kCannotLook, name, looked.error);
      journal.names.push_back({name, false, StateOf(stamps[p][g], exists[p][g])});
    }
  }
  FileStamp temp;
  bool tempPresent = false;
  const Status looked = fs.LookAtName(kTempName, temp, tempPresent);
  if (!looked.ok()) return Refused(SwapRefusal::kCannotLook, kTempName, looked.error);
  journal.names.push_back({kTempName, false, StateOf(temp, tempPresent)});
  if (tempPresent) return Refused(SwapRefusal::kTempPresent, kTempName);
  for (int p = 0; p < kPairCount; ++p) {
    for (int g = 0; g < 2; ++g) {
      const std::string& name = g == 0 ? journal.live[p] : journal.backup[p];
      if (!exists[p][g]) return Refused(SwapRefusal::kMissing, name);
      if (!IsRegular(stamps[p][g])) return Refused(SwapRefusal::kNotRegular, name);
    }
  }
  FileOffset sizes[kPairCount][2];
  FileOffset generation[2][kPairCount];
  for (int p = 0; p < kPairCount; ++p) {
    for (int g = 0; g < 2; ++g) sizes[p][g] = generation[g][p] = stamps[p][g].size;
  }
  if (!IsWholeGeneration(generation[0]) || !IsWholeGeneration(generation[1])) {
    SwapOutcome uneven = Refused(SwapRefusal::kUneven, "");
    for (int p = 0; p < kPairCount; ++p) {
      for (int g = 0; g < 2; ++g) uneven.sizes[p][g] = sizes[p][g];
    }
    return uneven;
  }
  for (int p = 0; p < kPairCount; ++p) {
    Rename renames[kSwapRenameCount];
    SwapRenames(journal.live[p], journal.backup[p], renames);
    for (const Rename& rename : renames) {
      journal.steps.push_back({StepKind::kRename, p, rename.from, rename.to});
    }
  }
  journal.commitPoint = journal.steps.size();
  journal.ownerKnown = true;
  journal.owner = stamps[0][0].owner;
  journal.group = stamps[0][0].group;
  journal.steps.push_back({StepKind::kSync, -1, ".", ""});
  SwapOutcome outcome = WriteAndCarryOut(fs, journal, nullptr, SwapActor::kRestore);
  for (int p = 0; p < kPairCount; ++p) {
    for (int g = 0; g < 2; ++g) outcome.sizes[p][g] = sizes[p][g];
  }
  return outcome;
}

}  // namespace

SwapOutcome RestoreGeneration(FileSystem& fs) {
  HoldSignals();
  const SwapOutcome outcome = ExchangeGenerations(fs);
  ReleaseSignals();
  return outcome;
}

}  // namespace qc
