#include "userbase/swap/journal.h"

#include <errno.h>

#include <map>
#include <memory>

#include "userbase/pairs.h"

namespace qc {
namespace {

constexpr size_t kMaxJournalBytes = 1 << 20;

// The journal's text under its staging name, synced, with the owner and
// group of the live user base where the process can give them: a root run
// cut short leaves a journal the BBS's user can read and remove. (Where it
// cannot, the run is the BBS's user itself or one of its group's, or no
// file of the run could have been given that owner.)
Status WriteStaging(FileSystem& fs, const Journal& journal) {
  std::unique_ptr<FileHandle> file;
  Status status = fs.CreateExclusive(kJournalStagingName, file);
  if (!status.ok()) return status;
  if (journal.ownerKnown) static_cast<void>(file->SetOwnerAndMode(journal.owner, journal.group, 0600));
  const std::string text = FormatJournal(journal);
  status = file->Write(text.data(), text.size());
  if (status.ok()) status = file->Sync();
  if (status.ok()) status = file->Close();
  return status;  // on a failure the handle's end closes the file
}

}  // namespace

StepEffect EffectOf(StepKind kind) {
  StepEffect effect;
  switch (kind) {
    case StepKind::kCheck:
    case StepKind::kSync: break;
    case StepKind::kRename: effect = {true, true, true, true}; break;
    case StepKind::kReplace: effect = {true, true, false, true}; break;
    case StepKind::kUnlink: effect = {false, true, false, true}; break;
    case StepKind::kMkdir: effect.makesFrom = true; break;
    case StepKind::kRmdir: effect = {false, true, false, true}; break;
  }
  return effect;
}

void CompleteJournal(Journal& journal) {
  // A journal of the first version: its pairs' steps came first, and a
  // pair's staged file was the one renamed to its backup name from
  // anywhere but MAINT.TMP.
  journal.commitPoint = journal.steps.size();
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    if (journal.steps[i].pair < 0) {
      journal.commitPoint = i;
      break;
    }
  }
  for (int p = 0; p < kPairCount; ++p) {
    journal.staged[p] = false;
    journal.stagedName[p].clear();
    for (const JournalStep& step : journal.steps) {
      if (step.pair == p && step.kind == StepKind::kRename && step.to == journal.backup[p] &&
          step.from != kTempName) {
        journal.staged[p] = true;
        journal.stagedName[p] = step.from;
      }
    }
  }
}

NameState StateOf(const FileStamp& stamp, bool exists) {
  NameState state;
  if (!exists) return state;
  static_cast<FileStamp&>(state) = stamp;
  state.mode = 0;
  state.owner = 0;
  state.group = 0;
  state.exists = true;
  state.ctimeKnown = true;
  state.directory = IsDirectory(stamp);
  return state;
}

bool Unwritten(const NameState& expected, const NameState& now, bool withCtime) {
  if (expected.exists != now.exists) return false;
  if (expected.exists && (expected.directory || now.directory)) return expected.directory == now.directory;
  return !expected.exists ||
         Unwritten(static_cast<const FileStamp&>(expected), now,
                   withCtime && expected.ctimeKnown && now.ctimeKnown);
}

bool SameIdentity(const NameState& a, const NameState& b) {
  if (a.exists != b.exists) return false;
  if (a.exists && (a.directory || b.directory)) return a.directory == b.directory;
  return !a.exists || (a.inode == b.inode && a.size == b.size);
}

Status WriteJournal(FileSystem& fs, const Journal& journal, bool& inPlace) {
  inPlace = false;
  const std::string staging = kJournalStagingName;
  // Left by a run killed while it wrote its journal: no swap had begun.
  Status removed = fs.RemoveName(staging);
  if (!removed.ok() && removed.error != ENOENT) return removed;
  Status status = WriteStaging(fs, journal);
  if (status.ok()) status = fs.RenameNoReplace(staging, kJournalName);
  if (!status.ok()) {
    static_cast<void>(fs.RemoveName(staging));  // the failure above is what is reported
    return status;
  }
  inPlace = true;
  return fs.SyncDirectory(".");
}

std::vector<std::string> StagedNamesOf(const Journal& journal) {
  std::vector<std::string> staged;
  for (int p = 0; p < kPairCount; ++p) {
    if (journal.staged[p]) staged.push_back(journal.stagedName[p]);
  }
  std::map<std::string, bool> ours;  // name -> a file this run wrote
  for (const JournalName& name : journal.names) ours[name.name] = name.start.sum.known;
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    if (step.kind == StepKind::kReplace ||
        (step.kind == StepKind::kRename && i >= journal.commitPoint && ours[step.from])) {
      staged.push_back(step.from);
    }
  }
  return staged;
}

Journal WithNamesAsNow(FileSystem& fs, const Journal& journal) {
  Journal fresh = journal;
  fresh.undoing = false;
  fresh.undoFrom = 0;
  for (JournalName& name : fresh.names) {
    if (name.report) continue;
    FileStamp stamp;
    bool exists = false;
    if (!fs.LookAtName(name.name, stamp, exists).ok()) continue;  // its check looks again
    const KnownSum sum = name.start.sum;
    name.start = StateOf(stamp, exists);
    if (exists) name.start.sum = sum;
  }
  return fresh;
}

Status RewriteJournal(FileSystem& fs, const Journal& journal) {
  const std::string staging = kJournalStagingName;
  Status status = fs.RemoveName(staging);
  if (status.error == ENOENT) status = Status();
  if (status.ok()) status = WriteStaging(fs, journal);
  if (status.ok()) status = fs.RenameReplacing(staging, kJournalName);
  if (!status.ok()) {
    static_cast<void>(fs.RemoveName(staging));  // the failure above is what is reported
    return status;
  }
  return fs.SyncDirectory(".");
}

JournalRead ReadJournal(FileSystem& fs, Journal& journal) {
  JournalRead read;
  FileStamp stamp;
  bool exists = false;
  const Status looked = fs.LookAtName(kJournalName, stamp, exists);
  if (!looked.ok()) {
    read.found = JournalFound::kFailed;
    read.statFailed = true;
    read.error = looked.error;
    return read;
  }
  if (!exists) return read;
  std::string text;
  const Status got = fs.ReadSmallFile(kJournalName, kMaxJournalBytes, text);
  if (got.error == EINVAL || got.error == EFBIG) {
    read.found = JournalFound::kUnreadable;
    read.fault.defect = got.error == EINVAL ? JournalDefect::kNotRegular : JournalDefect::kTooLarge;
    return read;
  }
  if (!got.ok()) {
    read.found = JournalFound::kFailed;
    read.error = got.error;
    return read;
  }
  read.found = ParseJournal(text, journal, read.fault) ? JournalFound::kRead
                                                        : JournalFound::kUnreadable;
  // Written again (an undo), it keeps the owner it has.
  journal.ownerKnown = true;
  journal.owner = stamp.owner;
  journal.group = stamp.group;
  return read;
}

Status RemoveJournal(FileSystem& fs, bool& removed) {
  const Status unlinked = fs.RemoveName(kJournalName);
  removed = unlinked.ok();
  if (!removed) return unlinked;
  return fs.SyncDirectory(".");
}

}  // namespace qc
