/*
 * Drives one table of file entries through opening, checking and closing, so that inputs and
 * staged outputs follow the same path. OpenRunFile stamps each live user file as it opens it;
 * those stamps, kept in the run's files, then give the rewritten files their owner, mode and
 * reserved size, give the sizes read, and are what LiveChanged later compares the disk with.
 * Inputs therefore have to be opened before the outputs that draw on them. Failures come back as
 * ended phase results saying that nothing was changed, which holds only while the swap has not
 * begun.
 */
#include "run/run_files.h"

#include <errno.h>

#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "report/names.h"
#include "report/ratio_log.h"
#include "run/name_tables.h"
#include "run/open_failure.h"
#include "userbase/night_facts.h"
#include "userbase/swap/live_file.h"
#include "userbase/pairs.h"

namespace qc {

// The order matters: each live file stands before the rewritten file of its pair, which reads the
// stamp its opening left in liveRead, and USERS.BBS stands before the bulletins, log and record,
// which may take its owner. Entries of a pair leave both names null, since NameOf finds them in
// kUserBasePairs; inputs leave the staged accessor null.
const RunFile kRunFiles[kRunFileCount] = {
    {FileRole::kInput, 0, nullptr, nullptr, FileMode::kRead,
     [](RunFiles& f) -> File& { return f.in.users; }, nullptr},
    {FileRole::kRewritten, 0, nullptr, nullptr, FileMode::kWriteBinary,
     [](RunFiles& f) -> File& { return f.out.users.file(); },
     [](RunFiles& f) { return &f.out.users; }},
    {FileRole::kInput, 1, nullptr, nullptr, FileMode::kRead,
     [](RunFiles& f) -> File& { return f.in.lastRead; }, nullptr},
    {FileRole::kRewritten, 1, nullptr, nullptr, FileMode::kWriteBinary,
     [](RunFiles& f) -> File& { return f.out.lastRead.file(); },
     [](RunFiles& f) { return &f.out.lastRead; }},
    {FileRole::kInput, 2, nullptr, nullptr, FileMode::kRead,
     [](RunFiles& f) -> File& { return f.in.usersExt; }, nullptr},
    {FileRole::kRewritten, 2, nullptr, nullptr, FileMode::kWriteBinary,
     [](RunFiles& f) -> File& { return f.out.usersExt.file(); },
     [](RunFiles& f) { return &f.out.usersExt; }},
    {FileRole::kInput, -1, kConfigName, kConfigName, FileMode::kRead,
     [](RunFiles& f) -> File& { return f.config; }, nullptr},
    {FileRole::kBulletin, -1, kPlainBulletinName, "QUILLS.ASC", FileMode::kWriteText,
     [](RunFiles& f) -> File& { return f.bulletins.plain.file(); },
     [](RunFiles& f) { return &f.bulletins.plain; }},
    {FileRole::kBulletin, -1, kAnsiBulletinName, "QUILLS.ANS", FileMode::kWriteText,
     [](RunFiles& f) -> File& { return f.bulletins.ansi.file(); },
     [](RunFiles& f) { return &f.bulletins.ansi; }},
    {FileRole::kLog, -1, kRatioLogName, kRatioLogName, FileMode::kWriteText,
     [](RunFiles& f) -> File& { return f.log.file(); }, [](RunFiles& f) { return &f.log; }},
    {FileRole::kRecord, -1, kNightRecordName, kNightRecordName, FileMode::kWriteBinary,
     [](RunFiles& f) -> File& { return f.record.file(); }, [](RunFiles& f) { return &f.record; }},
};

// The role picks the side of the pair: an input gives the live name, a rewritten file the backup
// name it is staged for. A bulletin's name comes without its directory, which PathOf adds.
const char* NameOf(const RunFile& entry) {
  if (!IsUserBase(entry)) return entry.name;
  const UserBasePair& pair = kUserBasePairs[entry.pair];
  return entry.role == FileRole::kInput ? pair.live : pair.backup;
}
const char* ShownNameOf(const RunFile& entry) {
  return IsUserBase(entry) ? NameOf(entry) : entry.shownName;
}
bool IsUserBase(const RunFile& entry) { return entry.pair >= 0; }
bool IsOutput(const RunFile& entry) { return entry.role != FileRole::kInput; }
// For outputs only: an input's accessor is null, and calling through it would be undefined.
// Callers test the role or IsOutput first.
StagedFile& StagedOf(RunFiles& files, const RunFile& entry) { return *entry.staged(files); }
// Expects a pair from 0 to kPairCount - 1. LiveFile(1) passes over both entries of pair 0 and
// stops at the third entry, the input of pair 1.
const RunFile& LiveFile(int pair) {
  for (const RunFile& entry : kRunFiles) {
    if (entry.role == FileRole::kInput && entry.pair == pair) return entry;
  }
  return kRunFiles[0];
}

bool Opens(const Run& run, const RunFile& entry) {
  return entry.role != FileRole::kLog || run.settings.logEnabled;
}

// No separator is put between prefix and name, so the prefix has to bring its own.
std::string PathOf(const Run& run, const RunFile& entry) {
  return entry.role == FileRole::kBulletin ? run.bulletinPrefix + entry.name : NameOf(entry);
}

PhaseResult OpenRunFile(Run& run, const RunFile& entry) {
  File& file = entry.file(run.files);
  const std::string path = PathOf(run, entry);
  FileStamp stamp;
  Status opened;
  if (entry.role == FileRole::kInput) {
    // A user file's stamp is kept in liveRead for the rest of the run; that of CONFIG.RA goes into
    // the local stamp and is dropped.
    opened = OpenRegularInput(run.fs, file, path, IsUserBase(entry) ? run.files.liveRead[entry.pair] : stamp);
    // The swap renames each live file of the user base: a name that cannot
    // be renamed is found now, before anything changed.
    if (opened.ok() && IsUserBase(entry)) opened = run.fs.CanReplace(path);
  } else {
    opened = StagedOf(run.files, entry).Create(run.fs, path, entry.mode);
  }
  // Reached by a failed open or create, and also by a live file that opened well but whose name
  // cannot be replaced.
  if (!opened.ok()) {
    std::string failure = OpenFailureMessage(run, entry, path, opened.error);
    if (entry.role == FileRole::kInput && opened.error == ENOENT) {
      failure += OtherInputsInOtherCase(run, entry);
    }
    if (entry.role == FileRole::kInput && run.fs.PathExists(kTempName)) failure += DescribeUserBaseNames(run.fs);
    return OpenFailed(run, entry, path, opened.error, std::move(failure));
  }
  // From here on there are only outputs: what remains is whose owner and mode the staged file
  // gets.
  if (entry.role == FileRole::kInput) return GoOn();
  // A failed look at the new file is what it is, not an owner refused.
  FileStamp made;
  const Status madeLooked = StampOf(file, made);
  if (!madeLooked.ok()) {
    return EndWith(Ending::kStatFailed,
                   "\n" + UnableText(FailureOf(madeLooked, Op::kStat, PrintableName(StagedNameOf(path)))) +
                       "\nNothing was changed: every file is as it was before the run.\n",
                   PrintableName(StagedNameOf(path)));
  }

  std::string of;
  std::vector<std::string> owners = {path};  // whose owner is given, and what goes with it
  bool exists = false;
  Status looked;
  // The stamp comes from the live partner as it was read, not from a backup already lying under
  // the output's name.
  if (entry.role == FileRole::kRewritten) {
    stamp = run.files.liveRead[entry.pair];
    of = NameOf(LiveFile(entry.pair));
    owners = {of};
    for (int p = 0; p < kPairCount; ++p) {
      if (p != entry.pair) owners.push_back(kUserBasePairs[p].live);
    }
  } else if ((looked = run.fs.LookAtName(path, stamp, exists)).ok() && exists && IsRegular(stamp)) {
    of = "the " + path + " it replaces";
  } else {
    // Either the look itself failed, or nothing regular stands under the name. In the second case
    // the new file's own stamp is taken, as the owner to fall back on.
    if (looked.ok()) looked = StampOf(file, stamp);
    if (!looked.ok()) {
      return OpenFailed(run, entry, path, looked.error, OpenFailureMessage(run, entry, path, looked.error));
    }
    // A new file: the owner and group of USERS.BBS where the run can give
    // them (root, in a directory of the BBS's user), else its own.
    const FileStamp& users = run.files.liveRead[0];
    // A refusal here does not end the run: it falls through to the file's own owner and group with
    // the default mode.
    if (SetOwnerAndMode(file, users.owner, users.group, run.fs.DefaultFileMode()).ok()) {
      return GoOn();
    }
    stamp.mode = run.fs.DefaultFileMode();
    of = "the new file";
  }
  // Unlike the attempt for a new file above, a refusal here ends the run.
  const Status owned = SetOwnerAndMode(file, stamp.owner, stamp.group, stamp.mode);
  if (!owned.ok()) {
    return EndWith(Ending::kOwnerNotKept, OwnerFailure(path, of, stamp, owned.error, owners),
                   ShownNameOf(entry));
  }
  // A rewritten file is at most its live partner's size: its blocks are
  // reserved at once, which spares the file system finding them block by
  // block as the run writes, and a disk without the room for the new
  // generation fails the file before a record is written.
  if (entry.role == FileRole::kRewritten) ReserveSpace(file, stamp.size);
  return GoOn();
}

// Walks the whole table whatever was opened, so it also serves a run that stopped partway through
// its opening phases.
void CloseAll(RunFiles& files) {
  for (const RunFile& entry : kRunFiles) {
    if (IsOutput(entry)) {
      StagedOf(files, entry).Discard();
    } else {
      static_cast<void>(CloseFile(entry.file(files)));  // the run ends for a reason of its own
    }
  }
}

// Works from the stamps taken at opening, without looking at the disk again.
GenerationSizes SizesRead(const RunFiles& files) {
  FileOffset sizes[kPairCount];
  for (int p = 0; p < kPairCount; ++p) sizes[p] = files.liveRead[p].size;
  return SizesOfGeneration(sizes);
}

std::string InconsistentMessage(const GenerationSizes& read) {
  return std::string("\nThe user base is inconsistent: ") + kUsersName + " holds " +
         std::to_string(read.records[0]) + " whole records,\n" + kLastReadName + " " +
         std::to_string(read.records[1]) + " and " + kUsersExtName + " " +
         std::to_string(read.records[2]) + ".\nEach must hold one record per user. Nothing was changed.\n";
}

namespace {
// True only before the swap, so whatever ends with this text has to run ahead of the commit.
constexpr char kNothingChanged[] = "\nNothing was changed: every file is as it was before the run.\n";
}  // namespace

PhaseResult ReadFailure(Run& run) {
  for (const RunFile& entry : kRunFiles) {
    const File& file = entry.file(run.files);
    if (entry.role == FileRole::kInput && file.failed()) {
      return EndWith(Ending::kReadFailed,
                     "\n" + UnableText(FailureOf(Status{file.error()}, Op::kRead, ShownNameOf(entry))) +
                         kNothingChanged,
                     ShownNameOf(entry));
    }
  }
  return GoOn();
}

// Wider than ReadFailure: an error noted on an input counts even where failed() does not say so.
// Execute asks after CloseAll, so the answer rests on what each File still reports once closed.
bool ReadFailed(Run& run) {
  for (const RunFile& entry : kRunFiles) {
    const File& file = entry.file(run.files);
    if (entry.role == FileRole::kInput && (file.failed() || file.error() != 0)) return true;
  }
  return false;
}

// Stops at the first pair that differs. A look that fails is reported as such, not as a change,
// since it leaves unknown whether the file is the same. The text in `when` completes the sentence
// "USERS.BBS changed while the run worked".
PhaseResult LiveChanged(Run& run, const char* when) {
  for (int p = 0; p < kPairCount; ++p) {
    const RunFile& entry = LiveFile(p);
    const char* name = NameOf(entry);
    bool same = false;
    const Status looked = StillAsRead(run.fs, name, run.files.liveRead[p], &entry.file(run.files), same);
    if (!looked.ok()) {
      return EndWith(Ending::kStatFailed,
                     "\n" + UnableText(FailureOf(looked, Op::kStat, name)) + kNothingChanged, name);
    }
    if (!same) {
      return EndWith(Ending::kLiveChanged, std::string("\n") + name + " changed " + when +
                         ": the BBS wrote to its user base.\n"
                         "Nothing was changed, so that change is kept. Run again while no "
                         "node is online.\n");
    }
  }
  return GoOn();
}

}  // namespace qc
