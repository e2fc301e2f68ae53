#include "run/run.h"

#include <errno.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "assess/assess.h"
#include "assess/day_number.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "report/bulletin.h"
#include "report/console.h"
#include "report/credits.h"
#include "report/dry_run.h"
#include "report/names.h"
#include "report/ratio_log.h"
#include "report/summary.h"
#include "run/handle_user.h"
#include "run/options.h"
#include "run/usage.h"
#include "userbase/commit.h"
#include "userbase/config.h"
#include "userbase/file_names.h"
#include "userbase/records.h"
#include "userbase/staged.h"
#include "userbase/swap.h"

namespace qc {
namespace {

// ------------------------------------------------------------ the files

// What a file is to the run.
enum class FileRole {
  kInput,      // read: the live user base and CONFIG.RA
  kRewritten,  // a rewritten user file, staged beside its .BAK name
  kBulletin,   // staged beside its name in the bulletin directory
  kLog,        // RATIO.LOG, staged beside its name
};

constexpr size_t kRunFileCount = 10;

struct RunFiles {
  UserBaseIn in;
  UserBaseOut out;
  File config;
  BulletinPair bulletins;
  File log;
  // The stamps of the three live files of the user base, taken as each was
  // opened.
  FileStamp liveStamps[3];
  // The staged file of each output, by its place in the table.
  StagedOutput staged[kRunFileCount];
};

struct RunFile {
  const char* name;       // opened under it; a bulletin within the bulletin directory
  const char* shownName;  // in messages
  FileRole role;
  FileMode mode;
  // The user base: the size of one user's record, and which of the live
  // stamps is this file's (an input's, taken at its open) or its partner's
  // (a rewritten file's, whose owner and mode it gets). 0 and -1 otherwise.
  size_t recordSize;
  int stamp;
  File& (*in)(RunFiles&);
};

// The run's files, in the order they are opened, closed and checked.
const RunFile kRunFiles[kRunFileCount] = {
    {kUsersName, kUsersName, FileRole::kInput, FileMode::kRead, kUserRecordSize, 0,
     [](RunFiles& f) -> File& { return f.in.users; }},
    {kUsersBackupName, kUsersBackupName, FileRole::kRewritten, FileMode::kWriteBinary,
     kUserRecordSize, 0, [](RunFiles& f) -> File& { return f.out.users; }},
    {kLastReadName, kLastReadName, FileRole::kInput, FileMode::kRead, kLastReadRecordSize, 1,
     [](RunFiles& f) -> File& { return f.in.lastRead; }},
    {kLastReadBackupName, kLastReadBackupName, FileRole::kRewritten, FileMode::kWriteBinary,
     kLastReadRecordSize, 1, [](RunFiles& f) -> File& { return f.out.lastRead; }},
    {kUsersExtName, kUsersExtName, FileRole::kInput, FileMode::kRead, kUserExtRecordSize, 2,
     [](RunFiles& f) -> File& { return f.in.usersExt; }},
    {kUsersExtBackupName, kUsersExtBackupName, FileRole::kRewritten, FileMode::kWriteBinary,
     kUserExtRecordSize, 2, [](RunFiles& f) -> File& { return f.out.usersExt; }},
    {kConfigName, kConfigName, FileRole::kInput, FileMode::kRead, 0, -1,
     [](RunFiles& f) -> File& { return f.config; }},
    {kPlainBulletinName, "QUILLS.ASC", FileRole::kBulletin, FileMode::kWriteText, 0, -1,
     [](RunFiles& f) -> File& { return f.bulletins.plain; }},
    {kAnsiBulletinName, "QUILLS.ANS", FileRole::kBulletin, FileMode::kWriteText, 0, -1,
     [](RunFiles& f) -> File& { return f.bulletins.ansi; }},
    {kRatioLogName, kRatioLogName, FileRole::kLog, FileMode::kWriteText, 0, -1,
     [](RunFiles& f) -> File& { return f.log; }},
};

bool IsUserBase(const RunFile& file) { return file.recordSize != 0; }
bool IsOutput(const RunFile& file) { return file.role != FileRole::kInput; }
StagedOutput& StagedOf(RunFiles& files, const RunFile& entry) {
  return files.staged[static_cast<size_t>(&entry - kRunFiles)];
}
// The live file of the user base whose stamp is `stamp`.
const RunFile& LiveFile(int stamp) {
  for (const RunFile& entry : kRunFiles) {
    if (entry.role == FileRole::kInput && entry.stamp == stamp) return entry;
  }
  return kRunFiles[0];
}

// ------------------------------------------------------------ the run

struct Run {
  FileSystem& fs;
  const DashOptions& dash;
  const RunSettings settings;
  const bool logging;  // Log, and not a dry run
  RunFiles files;
  std::string textPath;      // CONFIG.RA's
  std::string bulletinPrefix;  // each bulletin's name is appended to it
  std::string bulletinDir;     // the directory that holds the bulletins
  RunCounts counts;
  DirectoryLock lock;
  DirectoryLock bulletinLock;  // the bulletin directory's, when it is another one
  bool tempPresent = false;  // MAINT.TMP, found by a dry run
  std::string startedAt;     // local date and time the run started, for the summary
  std::vector<std::string> dryRunNotes;  // the dry run's last summary lines
};

// How a phase leaves the run: going on, or ending it with a message for
// standard output and an exit status.
struct Stop {
  bool stops = false;
  std::string message;
  int status = kExitOk;
};

Stop GoOn() { return Stop(); }
Stop StopWith(std::string message, int status) { return Stop{true, std::move(message), status}; }

constexpr char kNothingChanged[] = "\nNothing was changed: every file is as it was before the run.\n";

// A dry run reads the user base only: it writes nothing and needs no
// CONFIG.RA. A run without Log writes no RATIO.LOG.
bool Opens(const Run& run, const RunFile& file) {
  if (run.dash.dryRun) return file.role == FileRole::kInput && IsUserBase(file);
  return file.role != FileRole::kLog || run.logging;
}

std::string PathOf(const Run& run, const RunFile& entry) {
  return entry.role == FileRole::kBulletin ? run.bulletinPrefix + entry.name : entry.name;
}

// The host's message for a failed open: two blanks before the name, one
// before RATIO.LOG.
std::string OpenFailure(const RunFile& file) {
  if (file.role == FileRole::kLog) return kRatioLogOpenFailure;
  return std::string("\nUnable to open  ") + file.shownName;
}

// Where a relative path lies, for messages.
std::string Where(FileSystem& fs, const std::string& path) {
  return !path.empty() && path[0] == '/' ? std::string() : " (in " + fs.CurrentDirectory() + ")";
}

// A name beside `path` that differs from its last part only in letter case.
std::string OtherCaseHint(FileSystem& fs, std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string other =
      fs.NameInOtherCase(dir, slash == std::string::npos ? path : path.substr(slash + 1));
  return other.empty() ? std::string() : "; " + other + " is there, in another letter case";
}

// The line after a failed open: what the name is or the system's error,
// where, and a hint where one helps. Text from CONFIG.RA is shown printable.
std::string OpenReason(const Run& run, const RunFile& entry, const std::string& path, int error) {
  std::string reason;
  if (!IsOutput(entry)) {
    const std::string kind = run.fs.KindOfName(path);
    if (!kind.empty()) {
      reason = path + " is " + kind + ", not a regular file" + Where(run.fs, path);
    } else {
      reason = path + ": " + ErrorText(error) + Where(run.fs, path) +
               (error == ENOENT ? OtherCaseHint(run.fs, path) : std::string());
    }
  } else if (error == EISDIR) {
    reason = path + " is a directory and cannot be replaced" + Where(run.fs, path);
  } else {
    const std::string staged = StagedPathOf(path);
    reason = "Unable to create " + staged + ": " + ErrorText(error) + Where(run.fs, staged);
    if (error == ENOENT && entry.role == FileRole::kBulletin && !run.bulletinDir.empty()) {
      reason += OtherCaseHint(run.fs, run.bulletinDir);
    }
  }
  if (entry.role == FileRole::kBulletin && !run.dash.hasTextDir && error != EISDIR) {
    const std::string drive = DrivePathHint(run.textPath);
    reason += drive.empty() ? "; the bulletin directory is CONFIG.RA's text path, --text-dir=DIR "
                              "gives another"
                            : ". " + drive;
  }
  return "\n" + PrintableName(reason + (reason.back() == '.' ? "" : ".")) + "\n";
}

std::string OwnerText(const FileStamp& stamp) {
  return std::to_string(stamp.owner) + ":" + std::to_string(stamp.group);
}

// A new file that cannot get the owner of the file it stands for would take
// the user base (or a bulletin) away from the BBS's user.
std::string OwnerFailure(const std::string& what, const std::string& of, const FileStamp& owner,
                         int error) {
  return "\nUnable to give " + what + " the owner and group of " + of + " (" + OwnerText(owner) +
         "): " + ErrorText(error) +
         "\nRun quillcount as the BBS's user or as root. Nothing was changed.\n";
}

// Opens one of the run's files where it belongs. An input must be a regular
// file; its stamp is taken as it is opened. An output is staged beside its
// name and gets the owner and mode of the file it stands for: a rewritten
// file those of its live partner, a bulletin or RATIO.LOG those of the
// regular file it replaces (a new one the usual mode).
Stop OpenRunFile(Run& run, const RunFile& entry) {
  File& file = entry.in(run.files);
  const std::string path = PathOf(run, entry);
  FileStamp stamp;
  Status opened;
  if (entry.role == FileRole::kInput) {
    opened = OpenRegularInput(run.fs, file, path, entry.stamp < 0 ? stamp : run.files.liveStamps[entry.stamp]);
  } else {
    opened = CreateStagedOutput(run.fs, file, StagedOf(run.files, entry), path, entry.mode);
  }
  if (!opened.ok()) {
    std::string failure = OpenFailure(entry) + OpenReason(run, entry, path, opened.error);
    if (entry.role == FileRole::kInput && run.fs.PathExists(kTempName)) failure += DescribeUserBaseNames(run.fs);
    return StopWith(std::move(failure), kExitStopped);
  }
  if (entry.role == FileRole::kInput) return GoOn();

  std::string of;
  bool exists = false;
  Status looked;
  if (entry.role == FileRole::kRewritten) {
    stamp = run.files.liveStamps[entry.stamp];
    of = LiveFile(entry.stamp).name;
  } else if ((looked = run.fs.LookAtName(path, stamp, exists)).ok() && exists && IsRegular(stamp)) {
    of = "the " + path + " it replaces";
  } else {
    if (looked.ok()) looked = StampOf(file, stamp);
    if (!looked.ok()) {
      return StopWith(OpenFailure(entry) + OpenReason(run, entry, path, looked.error),
                      kExitStopped);
    }
    stamp.mode = run.fs.DefaultFileMode();
    of = "the new file";
  }
  const Status owned = SetOwnerAndMode(file, stamp.owner, stamp.group, stamp.mode);
  if (!owned.ok()) return StopWith(OwnerFailure(path, of, stamp, owned.error), kExitStopped);
  // A rewritten file is at most its live partner's size: its blocks are
  // reserved at once, which spares the file system finding them block by
  // block as the run writes.
  if (entry.role == FileRole::kRewritten) ReserveSpace(file, stamp.size);
  return GoOn();
}

// On the way out: every staged file that was not put in place is removed,
// every other file closed.
void CloseAll(FileSystem& fs, RunFiles& files) {
  for (const RunFile& entry : kRunFiles) {
    if (IsOutput(entry)) {
      DiscardStagedOutput(fs, entry.in(files), StagedOf(files, entry));
    } else {
      static_cast<void>(CloseFile(entry.in(files)));  // the run ends for a reason of its own
    }
  }
}

std::string Num(long value) { return std::to_string(value); }

// Whole records of each live file of the user base, in the table's order.
struct RecordCounts {
  long of[3] = {0, 0, 0};
  bool Agree() const { return of[0] == of[1] && of[0] == of[2]; }
};

RecordCounts WholeRecords(const FileStamp (&stamps)[3]) {
  RecordCounts counts;
  for (const RunFile& entry : kRunFiles) {
    if (entry.role != FileRole::kInput || !IsUserBase(entry)) continue;
    counts.of[entry.stamp] =
        static_cast<long>(stamps[entry.stamp].size / static_cast<off_t>(entry.recordSize));
  }
  return counts;
}

std::string InconsistentMessage(const RecordCounts& counts) {
  return std::string("\nThe user base is inconsistent: ") + kUsersName + " holds " +
         Num(counts.of[0]) + " whole records, " + kLastReadName + " " + Num(counts.of[1]) +
         " and " + kUsersExtName + " " + Num(counts.of[2]) +
         ".\nEach must hold one record per user. Nothing was changed.\n";
}

// The first input whose read failed, as a stop; none: going on.
Stop ReadFailure(Run& run) {
  for (const RunFile& entry : kRunFiles) {
    const File& file = entry.in(run.files);
    if (entry.role == FileRole::kInput && file.failed) {
      return StopWith(std::string("\nUnable to read ") + entry.shownName + ": " +
                          ErrorText(file.error) + kNothingChanged,
                      kExitStopped);
    }
  }
  return GoOn();
}

bool GuardStops(const DashOptions& dash, const RunCounts& counts) {
  if (!dash.hasMaxDelete) return false;
  if (dash.maxDeletePercent) return counts.deleted * 100 > dash.maxDelete * counts.usersRead;
  return counts.deleted > dash.maxDelete;
}

std::string GuardText(const DashOptions& dash) {
  return "--max-delete=" + Num(dash.maxDelete) + (dash.maxDeletePercent ? "%" : "");
}

void ShowBanner() {
  ConsoleClear();
  StdoutWrite(std::string("\n\n\t\tQUILLCOUNT - Call/ Message Ratio Checker - vers.: ") +
              kShortVersion + "\n\t\t\t  " + kCredit + " - " + kReleaseDate + "  \n");
}

void ShowClosingText() {
  StdoutWrite(std::string(
                  "\n\n\t\t        Thanks for using QUILLER ...    \n\n\t\t Do not hesitate to send me "
                  "your comments\n\n\n\nQUILLER vers. ") +
              kFullVersion + " - " + kCredit + " ");
  ConsoleSetAttribute(0x1F);
  ConsoleWrite("\xC4\xC4\xC5\xC4\xC4");
  ConsoleSetAttribute(0x07);
  StdoutWrite("\n\n");
}

// ------------------------------------------------------------ the commit

// What the commit puts in place: each staged user file over its backup name
// and the swap of each pair, then each staged report over its name, then the
// directories synced.
CommitPlan PlanOf(Run& run) {
  CommitPlan plan;
  for (const RunFile& entry : kRunFiles) {
    if (!IsOutput(entry) || !Opens(run, entry)) continue;
    const StagedOutput& staged = StagedOf(run.files, entry);
    if (entry.role == FileRole::kRewritten) {
      StagedUserFile& user = plan.users[entry.stamp];
      user.live = LiveFile(entry.stamp).name;
      user.backup = staged.finalPath;
      user.staged = staged.stagedPath;
      user.liveAtOpen = run.files.liveStamps[entry.stamp];
    } else {
      plan.reports.push_back({staged.stagedPath, staged.finalPath});
    }
  }
  plan.syncDirs.push_back(".");
  if (!run.bulletinDir.empty()) plan.syncDirs.push_back(run.bulletinDir);
  return plan;
}

// ------------------------------------------------------------ the phases

// One run at a time in a BBS directory; dry runs may read side by side.
// Everything after this (a swap completed from its journal included) is
// done under the lock.
Stop TakeLock(Run& run) {
  const Status locked = run.fs.LockDirectory(run.lock, ".", !run.dash.dryRun);
  if (locked.ok()) return GoOn();
  if (locked.error == EWOULDBLOCK) {
    return StopWith("\nAnother run of quillcount is working in this directory (" +
                        PrintableName(run.fs.CurrentDirectory()) +
                        "): nothing was opened or changed.\nRun again when it has ended.\n",
                    kExitStopped);
  }
  return StopWith("\nUnable to lock the directory " + PrintableName(run.fs.CurrentDirectory()) + ": " +
                      ErrorText(locked.error) + "\nNothing was opened or changed.\n",
                  kExitStopped);
}

// A swap that an earlier run (or --restore) left cut short, told by its
// journal: completed, pair by pair, before anything is opened. A dry run
// says what a real run would do and ends there.
Stop CompleteJournalledSwap(Run& run) {
  const RecoveryOutcome recovery = CompleteCutShortSwap(run.fs, run.dash.dryRun);
  if (recovery.stop) return StopWith(recovery.message, recovery.status);
  StdoutWrite(recovery.message);
  return GoOn();
}

// What a run that was killed left under quillcount's own temporary names,
// each `prefix` followed by one of `names`, is removed (a dry run only says so): none of it is the only copy of
// anything. Should a name be another name of a live file already open (a
// hard link), its removal moves that file's status-change time: the stamp
// follows, this is no write to the user base.
void RemoveLeftovers(Run& run, const std::string& prefix, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string path = prefix + name;
    if (!run.fs.PathExists(path)) continue;
    // What it is a name of (through a symbolic link too, whose removal
    // leaves its target's time as it was).
    FileStamp left;
    const bool stamped = run.fs.StampOfPath(path, left).ok();
    const std::string shown = PrintableName(path);
    if (run.dash.dryRun) {
      StdoutWrite("\n" + shown + " was left behind by an earlier run that was stopped; a real run "
                  "removes it.\n");
    } else if (run.fs.RemoveName(path).ok()) {
      StdoutWrite("\nRemoved " + shown + ", left behind by an earlier run that was stopped.\n");
      for (int i = 0; i < 3; ++i) {
        FileStamp& read = run.files.liveStamps[i];
        FileStamp now;
        if (stamped && read.device == left.device && read.inode == left.inode &&
            StampOf(LiveFile(i).in(run.files), now).ok()) {
          FollowOwnStatusChange(read, now);
        }
      }
    }
  }
}

Stop RemoveUserBaseLeftovers(Run& run) {
  std::vector<std::string> names;
  for (const char* backup : {kUsersBackupName, kLastReadBackupName, kUsersExtBackupName}) {
    names.push_back(StagedPathOf(backup));
    names.push_back(std::string(backup) + kKeptSuffix);
  }
  names.push_back(StagedPathOf(kRatioLogName));
  names.push_back(kJournalStagingName);
  RemoveLeftovers(run, "", names);
  return GoOn();
}

// MAINT.TMP: a swap cut short, or a name another program left. The work of
// a run could not be put in place, so none is done. A dry run reads on and
// ends as the real run would.
Stop RefuseMaintTmp(Run& run) {
  FileStamp temp;
  bool present = false;
  const Status looked = run.fs.LookAtName(kTempName, temp, present);
  if (!looked.ok()) {
    // Whether MAINT.TMP is there is not known: it may hold a generation.
    return StopWith(std::string("\nUnable to stat ") + kTempName + ": " + ErrorText(looked.error) +
                        kNothingChanged,
                    kExitStopped);
  }
  if (!present) return GoOn();
  if (run.dash.dryRun) {
    run.tempPresent = true;
    return GoOn();
  }
  return StopWith(std::string("\nMAINT.TMP is present: an earlier swap of the user base was cut "
                              "short, or another program left it.\nNothing was opened or changed.") +
                      DescribeUserBaseNames(run.fs),
                  kExitSwapFailed);
}

// The live user base, the staged files of its backups and CONFIG.RA; the
// three files of the user base must agree on the number of users.
Stop OpenUserBase(Run& run) {
  for (const RunFile& entry : kRunFiles) {
    if (entry.role != FileRole::kInput && entry.role != FileRole::kRewritten) continue;
    if (!Opens(run, entry)) continue;
    Stop stop = OpenRunFile(run, entry);
    if (stop.stops) return stop;
  }
  const RecordCounts counts = WholeRecords(run.files.liveStamps);
  if (!counts.Agree()) {
    return StopWith(
        InconsistentMessage(counts) +
            "\nIf a swap of the user base was cut short, some .BBS files may hold the output of"
            "\nthe run that was cut short and others the user base before it." +
            DescribeUserBaseNames(run.fs),
        kExitStopped);
  }
  return GoOn();
}

// Two BBS directories may put their bulletins in one directory: a run holds
// that one too while it writes there, or another run could take its staged
// bulletins for leftovers. A directory that cannot be opened is left to the
// bulletins' own open, which says so.
Stop LockBulletinDirectory(Run& run) {
  if (run.bulletinDir.empty()) return GoOn();
  FileStamp here, there;
  if (!run.fs.StampOfPath(".", here).ok() || !run.fs.StampOfPath(run.bulletinDir, there).ok()) return GoOn();
  if (here.device == there.device && here.inode == there.inode) return GoOn();
  const Status locked = run.fs.LockDirectory(run.bulletinLock, run.bulletinDir, true);
  if (locked.ok() || locked.error != EWOULDBLOCK) return GoOn();
  return StopWith("\nAnother run of quillcount is writing bulletins in " +
                      PrintableName(run.bulletinDir) +
                      ": nothing was changed.\nRun again when it has ended.\n",
                  kExitStopped);
}

// The staged bulletins, in the directory CONFIG.RA or --text-dir gives, and
// RATIO.LOG; their headers.
Stop OpenOutputs(Run& run) {
  if (run.dash.dryRun) return GoOn();
  run.textPath = ReadTextPath(run.files.config);
  run.bulletinPrefix = BulletinPrefix(run.textPath, run.dash.textDir);
  run.bulletinDir = BulletinDirectoryOf(run.bulletinPrefix);
  Stop locked = LockBulletinDirectory(run);
  if (locked.stops) return locked;
  RemoveLeftovers(run, run.bulletinPrefix,
                  {StagedPathOf(kPlainBulletinName), StagedPathOf(kAnsiBulletinName)});
  for (const RunFile& entry : kRunFiles) {
    if (entry.role != FileRole::kBulletin && entry.role != FileRole::kLog) continue;
    if (!Opens(run, entry)) continue;
    Stop stop = OpenRunFile(run, entry);
    if (stop.stops) return stop;
  }
  if (run.logging) WriteRatioLogHeader(run.files.log);
  WriteBulletinHeaders(run.files.bulletins);
  return GoOn();
}

// The live files must be as they were opened, both the open files and the
// names: otherwise the BBS wrote to its user base while the run worked, and
// the swap would lose that.
Stop LiveChanged(Run& run) {
  for (const RunFile& entry : kRunFiles) {
    if (entry.role != FileRole::kInput || entry.stamp < 0) continue;
    FileStamp open, named;
    bool exists = false;
    Status stamped = StampOf(entry.in(run.files), open);
    if (stamped.ok()) stamped = run.fs.LookAtName(entry.name, named, exists);
    if (stamped.ok() && !exists) stamped = Status{ENOENT};
    if (!stamped.ok()) {
      return StopWith(std::string("\nUnable to stat ") + entry.name + ": " +
                          ErrorText(stamped.error) + kNothingChanged,
                      kExitStopped);
    }
    const FileStamp& atOpen = run.files.liveStamps[entry.stamp];
    if (!SameFile(open, atOpen) || !SameFile(named, atOpen)) {
      return StopWith(std::string("\n") + entry.name +
                          " changed while the run worked: the BBS wrote to its user base.\n"
                          "Nothing was changed, so that change is kept. Run again while no "
                          "node is online.\n",
                      kExitStopped);
    }
  }
  return GoOn();
}

Stop CheckLiveUnchanged(Run& run) {
  return LiveChanged(run);
}

// Every user in turn: assessed, shown, written (a dry run writes nothing).
Stop AssessUsers(Run& run) {
  const bool dry = run.dash.dryRun;
  const Today today = ComputeToday(CurrentLocalDate());
  UserOutputs outputs;
  if (!dry) {
    outputs.bulletins = &run.files.bulletins;
    outputs.records = &run.files.out;
  }
  if (run.logging) outputs.log = &run.files.log;
  UserInPlace records;
  ShownName shown;
  UserRecord before;  // the dry run shows what changed
  for (;;) {
    const ReadResult read = ReadNextUser(run.files.in, records);
    if (read == ReadResult::kEnd) return ReadFailure(run);
    if (read == ReadResult::kCompanionMissing) {
      // The counts agreed at the open: a file failed, or changed since.
      Stop failed = ReadFailure(run);
      if (!failed.stops) failed = LiveChanged(run);
      if (failed.stops) return failed;
      return StopWith(InconsistentMessage(WholeRecords(run.files.liveStamps)), kExitStopped);
    }
    UserRecord& user = *records.user;
    if (dry) before = user;
    const UserVerdict verdict = HandleUser(user, *records.lastRead, *records.usersExt,
                                           run.settings, today, outputs, shown);
    if (dry) ShowDryRunVerdict(before, user, verdict, ShownText(shown));
    run.counts.Add(verdict);
  }
}

// A dry run ends here, with the status the real run would have as far as
// reading can tell: the guard's verdict, or MAINT.TMP.
Stop FinishDryRun(Run& run) {
  if (!run.dash.dryRun) return GoOn();
  const bool guardStops = GuardStops(run.dash, run.counts);
  if (run.dash.hasMaxDelete) {
    run.dryRunNotes.push_back(GuardText(run.dash) +
                              (guardStops ? ": would stop the run (" : ": would let the run swap (") +
                              Num(run.counts.deleted) + " users deleted)");
  }
  if (run.tempPresent) {
    run.dryRunNotes.push_back(
        "MAINT.TMP is present: a real run would open nothing and end with status 255");
    return StopWith(std::string("\nMAINT.TMP is present: a real run would open nothing and end with "
                                "status 255.") +
                        DescribeUserBaseNames(run.fs),
                    kExitSwapFailed);
  }
  return StopWith(std::string(), guardStops ? kExitStopped : kExitOk);
}

// Closes every staged file (flushed, synced) in the order opened; the first
// that failed, written or read, stops the run.
Stop CloseChecked(Run& run) {
  WriteBulletinFooters(run.files.bulletins);
  Stop stop = ReadFailure(run);
  for (const RunFile& entry : kRunFiles) {
    if (!IsOutput(entry)) continue;
    const Status closed = FinishStagedOutput(entry.in(run.files));
    if (closed.ok() || stop.stops) continue;
    stop = StopWith(std::string("\nUnable to write ") + entry.shownName + ": " +
                        ErrorText(closed.error) + kNothingChanged,
                    kExitStopped);
  }
  return stop;
}

Stop CheckGuard(Run& run) {
  if (!GuardStops(run.dash, run.counts)) return GoOn();
  return StopWith("\nThis run would delete " + Num(run.counts.deleted) + " of " +
                      Num(run.counts.usersRead) + " users, more than " + GuardText(run.dash) +
                      " allows." + kNothingChanged,
                  kExitStopped);
}

Stop Commit(Run& run) {
  ShowClosingText();
  const CommitPlan plan = PlanOf(run);
  // The staged files are the commit's now: whatever it leaves of them is its
  // own to tidy.
  for (StagedOutput& staged : run.files.staged) staged.stagedPath.clear();
  CommitOutcome outcome = CommitGeneration(run.fs, plan);
  return StopWith(std::move(outcome.message), outcome.status);
}

// --restore: the backup generation exchanged with the live one.
Stop Restore(Run& run) {
  CommitOutcome restore = RestoreGeneration(run.fs);
  return StopWith(std::move(restore.message), restore.status);
}

// ------------------------------------------------------------ the summary

// Whether the live names of the user base still hold the files the run
// read: the very files (`unchanged`: as they were, size and times too), or
// only the same inodes, as after renames that were undone.
bool LiveAsRead(const Run& run, bool unchanged) {
  for (const SwapPair& pair : kSwapPairs) {
    const FileStamp& atOpen = run.files.liveStamps[&pair - kSwapPairs];
    FileStamp now;
    if (!run.fs.StampOfPath(pair.live, now).ok()) return false;
    const bool same = unchanged ? SameFile(now, atOpen)
                                : now.device == atOpen.device && now.inode == atOpen.inode;
    if (!same) return false;
  }
  return true;
}

// What became of the swap, for the summary of a run that tried it: told by
// the names as the commit left them, the message above having the details.
std::string SwapLine(const Run& run, int status) {
  if (status == kExitOk) {
    return "done: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold this run's user base";
  }
  if (run.fs.PathExists(kJournalName)) {
    return std::string("cut short: ") + kJournalName +
           " is kept, and the next run completes the swap (see above)";
  }
  if (run.fs.PathExists(kTempName)) return "nothing was swapped: MAINT.TMP is present";
  if (status == kExitStopped) {
    // Before any rename, or undone because a live file changed.
    return LiveAsRead(run, true)
               ? "nothing was swapped: the swap journal could not be written"
               : "nothing was swapped: the BBS wrote to its user base during the run";
  }
  return LiveAsRead(run, false)
             ? "nothing was swapped: a rename failed and the swap was undone"
             : "done, but the disk may not have all its renames yet (see above)";
}

std::string ModesText(const Run& run) {
  std::string modes = std::string("level changes ") + (run.settings.levelMode ? "on" : "off") +
                      ", flag switching " + (run.settings.flagMode ? "on" : "off");
  if (run.dash.dryRun) modes += ", --dry-run";
  if (run.dash.hasTextDir) modes += ", --text-dir=" + run.dash.textDir;
  if (run.dash.hasMaxDelete) modes += ", " + GuardText(run.dash);
  return modes;
}

void ShowSummary(const Run& run, const std::vector<std::string>& words,
                 const std::string& swapLine) {
  RunSummary summary;
  summary.when = run.startedAt;
  summary.dryRun = run.dash.dryRun;
  summary.settings = SettingsText(words);
  summary.modes = ModesText(run);
  summary.passedOver = PassedOverText(PassedOverWords(words));
  summary.counts = run.counts;
  summary.notes = run.dryRunNotes;
  if (!run.dash.dryRun) summary.swap = swapLine;
  ShowRunSummary(summary);
}

// Whether a file the run reads failed: its users were not all read, and the
// run ends without a summary.
bool ReadFailed(Run& run) {
  for (const RunFile& entry : kRunFiles) {
    const File& file = entry.in(run.files);
    if (entry.role == FileRole::kInput && (file.failed || file.error != 0)) return true;
  }
  return false;
}

// A phase, and what the summary says when it ends a real run: null for
// the phases that end a run before it read the whole user base (and for
// --restore), which has no summary.
using Phase = Stop (*)(Run&);
struct RunPhase {
  Phase phase;
  std::string (*ended)(const Run&, const Stop&);
};

std::string NotSwapped(const std::string& why) { return "nothing was swapped: " + why; }

const RunPhase kRunPhases[] = {
    {TakeLock, nullptr},
    {CompleteJournalledSwap, nullptr},
    {RemoveUserBaseLeftovers, nullptr},
    {RefuseMaintTmp, nullptr},
    {OpenUserBase, nullptr},
    {OpenOutputs, nullptr},
    {AssessUsers, nullptr},  // a failed read, a companion that shrank: not every user was read
    {FinishDryRun, [](const Run&, const Stop&) { return std::string(); }},  // no swap line
    {CloseChecked,
     [](const Run&, const Stop&) { return NotSwapped("a file could not be written"); }},
    {CheckLiveUnchanged,
     [](const Run&, const Stop&) {
       return NotSwapped("the BBS wrote to its user base during the run");
     }},
    {CheckGuard,
     [](const Run& run, const Stop&) {
       return NotSwapped("the run would delete " + Num(run.counts.deleted) + " of " +
                         Num(run.counts.usersRead) + " users, more than " + GuardText(run.dash) +
                         " allows");
     }},
    {Commit, [](const Run& run, const Stop& stop) { return SwapLine(run, stop.status); }},
};

const RunPhase kRestorePhases[] = {
    {TakeLock, nullptr},
    {CompleteJournalledSwap, nullptr},
    {Restore, nullptr},
};

int Execute(const std::vector<std::string>& words, const DashOptions& dash, FileSystem& fs) {
  const RunSettings settings = ParseOptions(words);
  Run run{fs, dash, settings, settings.logEnabled && !dash.dryRun, {}, {}, {}, {}, {}, {}, {}, false,
          LocalTimestamp(), {}};
  const RunPhase* begin = dash.restore ? std::begin(kRestorePhases) : std::begin(kRunPhases);
  const RunPhase* end = dash.restore ? std::end(kRestorePhases) : std::end(kRunPhases);
  Stop stop;
  const RunPhase* last = nullptr;
  for (const RunPhase* step = begin; step != end; ++step) {
    last = step;
    stop = step->phase(run);
    if (stop.stops) break;
  }
  if (!stop.message.empty()) StdoutWrite(stop.message);
  CloseAll(run.fs, run.files);
  // Under the lock still: the summary reads what the commit left of the names.
  if (last && last->ended && !ReadFailed(run)) ShowSummary(run, words, last->ended(run, stop));
  run.lock.Release();
  FlushScreen();
  return stop.status;
}

}  // namespace

int RunQuillcount(const std::vector<std::string>& words, FileSystem& fs) {
  EnsureStandardDescriptors();
  IgnoreBrokenPipe();
  const DashOptions dash = ParseDashOptions(words);
  int status;
  if (!dash.badWord.empty()) {
    ShowBanner();
    StdoutWrite(BadDashWordMessage(dash));
    status = kExitCommandLine;
  } else if (words.empty() || dash.help) {
    ShowBanner();
    ShowUsage();
    if (dash.help) ShowDashOptionHelp();
    status = kExitOk;
  } else if (dash.version) {
    ShowVersion();
    status = kExitOk;
  } else {
    ShowBanner();
    std::string bad = FindOutOfRangeNumber(words);
    if (!bad.empty()) {
      StdoutWrite("\nThe number in " + bad +
                  " lies outside -32768..32767: refused, nothing was done.\n");
      status = kExitCommandLine;
    } else if (dash.restore && dash.dryRun) {
      StdoutWrite("\n--restore and --dry-run do not go together: a dry run renames nothing."
                  " Nothing was done.\n");
      status = kExitCommandLine;
    } else {
      status = Execute(words, dash, fs);
    }
  }
  RestoreTerminal();
  return status;
}

}  // namespace qc
