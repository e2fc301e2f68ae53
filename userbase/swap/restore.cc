#include "userbase/swap/restore.h"

#include "platform/process.h"
#include "userbase/pairs.h"
#include "userbase/swap/swap_runner.h"

namespace qc {
namespace {

SwapOutcome Refused(const Journal& journal, SwapRefusal why, const std::string& name, int error = 0) {
  SwapOutcome outcome;
  outcome.actor = SwapActor::kRestore;
  outcome.result = SwapResult::kRefused;
  outcome.refusal = why;
  outcome.name = name;
  outcome.error = error;
  outcome.journal = journal;
  return outcome;
}

// Notes what `name` holds now; false with the refusal when it cannot be
// looked at.
bool Note(FileSystem& fs, Journal& journal, const std::string& name, FileStamp& stamp, bool& exists,
          SwapOutcome& refusal) {
  const Status looked = fs.LookAtName(name, stamp, exists);
  if (!looked.ok()) {
    refusal = Refused(journal, SwapRefusal::kCannotLook, name, looked.error);
    return false;
  }
  journal.names.push_back({name, false, StateOf(stamp, exists)});
  return true;
}

// Why the names looked at cannot be exchanged, if they cannot: MAINT.TMP
// there, a name missing or no regular file, a side no whole generation.
bool Exchangeable(const Journal& journal, const FileStamp (&stamps)[2][kPairCount],
                  const bool (&exists)[2][kPairCount], bool tempPresent, SwapOutcome& refusal) {
  if (tempPresent) {
    refusal = Refused(journal, SwapRefusal::kTempPresent, kTempName);
    return false;
  }
  for (int p = 0; p < kPairCount; ++p) {
    for (int g = 0; g < 2; ++g) {
      const std::string& name = g == 0 ? journal.live[p] : journal.backup[p];
      if (!exists[g][p]) refusal = Refused(journal, SwapRefusal::kMissing, name);
      else if (!IsRegular(stamps[g][p])) refusal = Refused(journal, SwapRefusal::kNotRegular, name);
      if (refusal.result == SwapResult::kRefused) return false;
    }
  }
  if (IsWholeGeneration(stamps[0], exists[0]) && IsWholeGeneration(stamps[1], exists[1])) return true;
  refusal = Refused(journal, SwapRefusal::kUneven, "");
  for (int p = 0; p < kPairCount; ++p) {
    for (int g = 0; g < 2; ++g) refusal.sizes[p][g] = stamps[g][p].size;
  }
  return false;
}

// The staged record and the name it replaces, noted; false with the
// refusal when the staged record is not there.
bool NoteRecord(FileSystem& fs, const KeptRestore& kept, Journal& journal, SwapOutcome& refusal) {
  FileStamp staged;
  bool stagedPresent = false;
  if (!Note(fs, journal, kept.stagedRecord, staged, stagedPresent, refusal)) return false;
  if (!stagedPresent) {
    refusal = Refused(journal, SwapRefusal::kOursMissing, kept.stagedRecord);
    return false;
  }
  journal.names.back().start.sum = kept.recordSum;
  journal.names.push_back({kept.record, true, NameState()});
  return true;
}

// The steps: each pair's three renames, the commit point, then the kept
// generation's record put in place and the directories synced.
void AddSteps(const KeptRestore* kept, Journal& journal) {
  for (int p = 0; p < kPairCount; ++p) {
    Rename renames[kSwapRenameCount];
    SwapRenames(journal.live[p], journal.backup[p], renames);
    for (const Rename& rename : renames) {
      journal.steps.push_back({StepKind::kRename, p, rename.from, rename.to});
    }
  }
  journal.commitPoint = journal.steps.size();
  if (kept) {
    // Every step names the user base's directory: the kept one is synced
    // first, so that until the second sync a power cut takes every step
    // back, and after it none.
    journal.steps.push_back({StepKind::kReplace, -1, kept->stagedRecord, kept->record});
    if (kept->dir != ".") journal.steps.push_back({StepKind::kSync, -1, kept->dir, ""});
  }
  journal.steps.push_back({StepKind::kSync, -1, ".", ""});
}

// The journal of the exchange of the live names with `backup`, or why it
// cannot be made as the names are.
bool PlanExchange(FileSystem& fs, const std::string (&backup)[kPairCount], const KeptRestore* kept,
                  Journal& journal, SwapOutcome& refusal) {
  journal.purpose = JournalPurpose::kRestore;
  FileStamp stamps[2][kPairCount];  // by generation: live, backup
  bool exists[2][kPairCount];
  for (int p = 0; p < kPairCount; ++p) {
    journal.live[p] = kUserBasePairs[p].live;
    journal.backup[p] = backup[p];
    for (int g = 0; g < 2; ++g) {
      const std::string& name = g == 0 ? journal.live[p] : journal.backup[p];
      if (!Note(fs, journal, name, stamps[g][p], exists[g][p], refusal)) return false;
    }
  }
  FileStamp temp;
  bool tempPresent = false;
  if (!Note(fs, journal, kTempName, temp, tempPresent, refusal) ||
      !Exchangeable(journal, stamps, exists, tempPresent, refusal) ||
      (kept && !NoteRecord(fs, *kept, journal, refusal))) {
    return false;
  }
  AddSteps(kept, journal);
  journal.ownerKnown = true;
  journal.owner = stamps[0][0].owner;  // USERS.BBS's
  journal.group = stamps[0][0].group;
  return true;
}

SwapOutcome ExchangeGenerations(FileSystem& fs, const std::string (&backup)[kPairCount],
                                const KeptRestore* kept) {
  Journal journal;
  SwapOutcome refusal;
  if (!PlanExchange(fs, backup, kept, journal, refusal)) {
    if (kept) DiscardStaged(fs, {kept->stagedRecord}, refusal);
    return refusal;
  }
  SwapOutcome outcome = WriteAndCarryOut(fs, journal, kept ? kept->liveRead : nullptr, SwapActor::kRestore);
  for (int p = 0; p < kPairCount; ++p) {
    for (int g = 0; g < 2; ++g) outcome.sizes[p][g] = journal.names[static_cast<size_t>(2 * p + g)].start.size;
  }
  return outcome;
}

}  // namespace

std::string KeptNameOf(const std::string& dir, const std::string& name) {
  return dir == "." ? name : dir + "/" + name;
}

SwapOutcome RestoreGeneration(FileSystem& fs) {
  const SignalHold hold;
  std::string backup[kPairCount];
  for (int p = 0; p < kPairCount; ++p) backup[p] = kUserBasePairs[p].backup;
  return ExchangeGenerations(fs, backup, nullptr);
}

SwapOutcome RestoreKeptGeneration(FileSystem& fs, const KeptRestore& kept) {
  const SignalHold hold;
  std::string backup[kPairCount];
  for (int p = 0; p < kPairCount; ++p) backup[p] = KeptNameOf(kept.dir, kUserBasePairs[p].backup);
  return ExchangeGenerations(fs, backup, &kept);
}

}  // namespace qc
