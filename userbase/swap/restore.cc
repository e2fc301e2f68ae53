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
  FileStamp stamps[2][kPairCount];  // by generation: live, backup
  bool exists[2][kPairCount];
  for (int p = 0; p < kPairCount; ++p) {
    journal.live[p] = kUserBasePairs[p].live;
    journal.backup[p] = kUserBasePairs[p].backup;
    for (int g = 0; g < 2; ++g) {
      const std::string& name = g == 0 ? journal.live[p] : journal.backup[p];
      const Status looked = fs.LookAtName(name, stamps[g][p], exists[g][p]);
      if (!looked.ok()) return Refused(SwapRefusal::kCannotLook, name, looked.error);
      journal.names.push_back({name, false, StateOf(stamps[g][p], exists[g][p])});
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
      if (!exists[g][p]) return Refused(SwapRefusal::kMissing, name);
      if (!IsRegular(stamps[g][p])) return Refused(SwapRefusal::kNotRegular, name);
    }
  }
  FileOffset sizes[kPairCount][2];
  for (int p = 0; p < kPairCount; ++p) {
    for (int g = 0; g < 2; ++g) sizes[p][g] = stamps[g][p].size;
  }
  if (!IsWholeGeneration(stamps[0], exists[0]) || !IsWholeGeneration(stamps[1], exists[1])) {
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
  journal.owner = stamps[0][0].owner;  // USERS.BBS's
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
  const SignalHold hold;
  return ExchangeGenerations(fs);
}

}  // namespace qc
