#include "run/run.h"

#include <iterator>
#include <string>
#include <utility>

#include "assess/assess.h"
#include "assess/day_number.h"
#include "platform/fault.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "report/bulletin.h"
#include "report/console.h"
#include "report/credits.h"
#include "report/dry_run.h"
#include "report/ratio_log.h"
#include "report/summary.h"
#include "run/handle_user.h"
#include "run/options.h"
#include "run/usage.h"
#include "userbase/commit.h"
#include "userbase/config.h"
#include "userbase/file_names.h"
#include "userbase/records.h"
#include "userbase/swap.h"

namespace qc {
namespace {

// ------------------------------------------------------------ the files

// What a file is to the run.
enum class FileRole {
  kInput,      // read: the live user base and CONFIG.RA
  kRewritten,  // a rewritten user file, written under its .BAK name
  kBulletin,   // written into the bulletin directory
  kLog,        // RATIO.LOG
};

struct RunFiles {
  UserBaseIn in;
  UserBaseOut out;
  File config;
  BulletinPair bulletins;
  File log;
  // The stamps of the three live files of the user base, taken as each was
  // opened.
  FileStamp liveStamps[3];
};

struct RunFile {
  const char* name;       // opened under it; a bulletin within the bulletin directory
  const char* shownName;  // in messages
  FileRole role;
  FileMode mode;
  // The user base: the size of one user's record, and which of the live
  // stamps is this file's (an input's, taken at its open) or its partner's
  // (a rewritten file's, whose permission bits it gets). 0 and -1 otherwise.
  size_t recordSize;
  int stamp;
  File& (*in)(RunFiles&);
};

// The run's files, in the order they are opened, closed and checked.
const RunFile kRunFiles[] = {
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

// ------------------------------------------------------------ the run

struct Run {
  const DashOptions& dash;
  const RunSettings settings;
  const bool logging;  // Log, and not a dry run
  RunFiles files;
  std::string textPath;      // CONFIG.RA's
  std::string bulletinDir;   // where the bulletins go
  RunCounts counts;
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

// A dry run reads the user base only: it writes nothing and needs no
// CONFIG.RA. A run without Log writes no RATIO.LOG.
bool Opens(const Run& run, const RunFile& file) {
  if (run.dash.dryRun) return file.role == FileRole::kInput && IsUserBase(file);
  return file.role != FileRole::kLog || run.logging;
}

// The host's message for a failed open: two blanks before the name, one
// before RATIO.LOG.
std::string OpenFailure(const RunFile& file) {
  if (file.role == FileRole::kLog) return kRatioLogOpenFailure;
  return std::string("\nUnable to open  ") + file.shownName;
}

// Opens one of the run's files where it belongs. A live file's stamp is
// taken as it is opened; a rewritten file gets exactly the permission bits
// of its live partner and keeps its bytes until EmptyBackups.
Status OpenRunFile(Run& run, const RunFile& entry) {
  File& file = entry.in(run.files);
  switch (entry.role) {
    case FileRole::kInput: {
      const Status opened = OpenFile(file, entry.name, entry.mode);
      if (!opened.ok() || entry.stamp < 0) return opened;
      // A stamp that cannot be taken counts as a failed open: the backup
      // would get the permission bits of nothing.
      return StampOf(file, run.files.liveStamps[entry.stamp]);
    }
    case FileRole::kRewritten: {
      const int permissions = static_cast<int>(run.files.liveStamps[entry.stamp].mode & 07777);
      const Status opened = OpenFile(file, entry.name, entry.mode, permissions, /*truncate=*/false);
      if (opened.ok()) file.syncOnClose = true;
      return opened;
    }
    case FileRole::kBulletin:
      return OpenFile(file, run.bulletinDir + entry.name, entry.mode);
    case FileRole::kLog:
      break;
  }
  return OpenFile(file, entry.name, entry.mode);
}

// Closes whatever is still open, on the way out.
void CloseAll(RunFiles& files) {
  for (const RunFile& entry : kRunFiles) {
    static_cast<void>(CloseFile(entry.in(files)));  // the run ends for a reason of its own
  }
}

// The rewritten files are opened in their place among the host files but
// emptied only once all of them are open and agree, so that a user base left
// broken by a swap that was cut short keeps every copy it still has.
void EmptyBackups(RunFiles& files) {
  for (const RunFile& entry : kRunFiles) {
    File& file = entry.in(files);
    if (entry.role == FileRole::kRewritten && IsOpen(file)) TruncateFile(file);
  }
}

std::string Num(long value) { return std::to_string(value); }

// Whole records of each live file of the user base, in the table's order.
struct RecordCounts {
  long of[3] = {0, 0, 0};
  bool Agree() const { return of[0] == of[1] && of[0] == of[2]; }
};

RecordCounts WholeRecords(RunFiles& files) {
  RecordCounts counts;
  for (const RunFile& entry : kRunFiles) {
    if (entry.role != FileRole::kInput || !IsUserBase(entry)) continue;
    FileStamp stamp;
    const off_t size = StampOf(entry.in(files), stamp).ok() ? stamp.size : 0;
    counts.of[entry.stamp] = static_cast<long>(size / static_cast<off_t>(entry.recordSize));
  }
  return counts;
}

std::string InconsistentMessage(const RecordCounts& counts) {
  return std::string("\nThe user base is inconsistent: ") + kUsersName + " holds " +
         Num(counts.of[0]) + " whole records, " + kLastReadName + " " + Num(counts.of[1]) +
         " and " + kUsersExtName + " " + Num(counts.of[2]) +
         ".\nEach must hold one record per user. Nothing was changed.\n";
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

// ------------------------------------------------------------ the phases

// A swap that an earlier run (or --restore) left cut short, told by its
// journal: completed, pair by pair, before anything is opened. A dry run
// says what a real run would do and ends there.
Stop CompleteJournalledSwap(Run& run) {
  const RecoveryOutcome recovery = CompleteCutShortSwap(run.dash.dryRun);
  if (recovery.stop) return StopWith(recovery.message, recovery.status);
  StdoutWrite(recovery.message);
  return GoOn();
}

// A swap cut short in the middle of a pair: opening the backups would make
// it worse. A dry run opens none.
Stop RefuseCutShortSwap(Run& run) {
  if (run.dash.dryRun) return GoOn();
  std::string refusal = CutShortSwapRefusal();
  return refusal.empty() ? GoOn() : StopWith(std::move(refusal), kExitStopped);
}

// The live user base, its backups and CONFIG.RA, which must agree on the
// number of users.
Stop OpenUserBase(Run& run) {
  for (const RunFile& entry : kRunFiles) {
    if (entry.role != FileRole::kInput && entry.role != FileRole::kRewritten) continue;
    if (!Opens(run, entry)) continue;
    if (OpenRunFile(run, entry).ok()) continue;
    std::string failure = OpenFailure(entry);
    if (PathExists(kTempName)) {
      failure += "\n\nMAINT.TMP is present: an earlier swap of the user base was cut short.";
      failure += DescribeUserBaseNames();
    } else {
      EmptyBackups(run.files);
    }
    return StopWith(failure, kExitStopped);
  }
  const RecordCounts counts = WholeRecords(run.files);
  if (!counts.Agree()) {
    return StopWith(
        InconsistentMessage(counts) +
            "\nIf a swap of the user base was cut short, some .BBS files may hold the output of"
            "\nthe run that was cut short and others the user base before it." +
            DescribeUserBaseNames(),
        kExitStopped);
  }
  EmptyBackups(run.files);
  return GoOn();
}

// The bulletins, in the directory CONFIG.RA or --text-dir gives, and
// RATIO.LOG; their headers.
Stop OpenOutputs(Run& run) {
  if (!run.dash.dryRun) {
    run.textPath = ReadTextPath(run.files.config);
    run.bulletinDir = BulletinDirectory(run.textPath, run.dash.textDir);
  }
  for (const RunFile& entry : kRunFiles) {
    if (entry.role != FileRole::kBulletin && entry.role != FileRole::kLog) continue;
    if (!Opens(run, entry)) continue;
    if (OpenRunFile(run, entry).ok()) continue;
    std::string failure = OpenFailure(entry);
    if (entry.role == FileRole::kBulletin && !run.dash.hasTextDir) {
      failure += DrivePathHint(run.textPath);
    }
    return StopWith(failure, kExitStopped);
  }
  if (run.logging) WriteRatioLogHeader(run.files.log);
  if (!run.dash.dryRun) WriteBulletinHeaders(run.files.bulletins);
  return GoOn();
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
  UserRecord user;
  LastReadRecord lastRead;
  UserExtRecord usersExt;
  std::string name;
  for (;;) {
    const ReadResult read = ReadNextUser(run.files.in, user, lastRead, usersExt);
    if (read == ReadResult::kEnd) return GoOn();
    // A companion shrank while the run read it.
    if (read == ReadResult::kCompanionMissing) {
      return StopWith(InconsistentMessage(WholeRecords(run.files)), kExitStopped);
    }
    const UserRecord before = user;
    const UserVerdict verdict =
        HandleUser(user, lastRead, usersExt, run.settings, today, outputs, name);
    if (dry) ShowDryRunVerdict(before, user, verdict, name);
    run.counts.Add(verdict, before, user);
  }
}

// A dry run ends here, with the status the real run would have as far as
// reading can tell: the read that failed, or the guard's verdict.
Stop FinishDryRun(Run& run) {
  if (!run.dash.dryRun) return GoOn();
  for (const RunFile& entry : kRunFiles) {
    const File& file = entry.in(run.files);
    if (entry.role == FileRole::kInput && file.failed) {
      return StopWith("\nUnable to read the user base: " + ErrorText(file.error) + "\n",
                      kExitStopped);
    }
  }
  const bool guardStops = GuardStops(run.dash, run.counts);
  if (run.dash.hasMaxDelete) {
    run.dryRunNotes.push_back(GuardText(run.dash) +
                                (guardStops ? ": would stop the run ("
                                            : ": would let the run swap (") +
                                Num(run.counts.deleted) + " users deleted)");
  }
  if (PathExists(kTempName)) {
    run.dryRunNotes.push_back(
        "MAINT.TMP is present: a real run would rename nothing and end with status 255");
  }
  return StopWith(std::string(), guardStops ? kExitStopped : kExitOk);
}

// Closes every file in the order opened; the first that failed, written or
// read, stops the run.
Stop CloseChecked(Run& run) {
  WriteBulletinFooters(run.files.bulletins);
  Stop stop;
  for (const RunFile& entry : kRunFiles) {
    const Status closed = CloseFile(entry.in(run.files));
    if (closed.ok() || stop.stops) continue;
    stop = StopWith(std::string(entry.mode == FileMode::kRead ? "\nUnable to read "
                                                             : "\nUnable to write ") +
                        entry.shownName + ": " + ErrorText(closed.error) +
                        "\nNothing was swapped: the user base is as it was.\n",
                    kExitStopped);
  }
  return stop;
}

// The live files must be as they were opened: otherwise the BBS wrote to its
// user base while the run worked, and the swap would lose that.
Stop CheckLiveUnchanged(Run& run) {
  CallTestHook("before-swap");
  for (const RunFile& entry : kRunFiles) {
    if (entry.role != FileRole::kInput || entry.stamp < 0) continue;
    FileStamp now;
    if (!StampOfPath(entry.name, now).ok() || !SameFile(now, run.files.liveStamps[entry.stamp])) {
      return StopWith(std::string("\n") + entry.name +
                          " changed while the run worked: the BBS wrote to its user base.\n"
                          "Nothing was swapped, so that change is kept. Run again while no "
                          "node is online.\n",
                      kExitStopped);
    }
  }
  return GoOn();
}

Stop CheckGuard(Run& run) {
  if (!GuardStops(run.dash, run.counts)) return GoOn();
  return StopWith("\nThis run would delete " + Num(run.counts.deleted) + " of " +
                      Num(run.counts.usersRead) + " users, more than " + GuardText(run.dash) +
                      " allows.\nNothing was swapped: the user base is as it was, this run's "
                      "files are the .BAK files.\n",
                  kExitStopped);
}

// The rewritten files are under the backup names already (no staged name):
// the commit swaps each pair, with the journal, after checking again that
// the live file is the one read.
Stop Swap(Run& run) {
  ShowClosingText();
  CommitPlan plan;
  for (const RunFile& spec : kRunFiles) {
    if (spec.role != FileRole::kRewritten) continue;
    StagedUserFile& user = plan.users[spec.stamp];
    user.live = kSwapPairs[spec.stamp].live;
    user.backup = spec.name;
    user.liveAtOpen = run.files.liveStamps[spec.stamp];
  }
  plan.syncDirs = {"."};
  CommitOutcome commit = CommitGeneration(plan);
  return StopWith(std::move(commit.message), commit.status);
}

// --restore: the backup generation exchanged with the live one.
Stop Restore(Run&) {
  CommitOutcome restore = RestoreGeneration();
  return StopWith(std::move(restore.message), restore.status);
}

// ------------------------------------------------------------ the summary

// Whether each live file of the user base is still the one the run read.
bool LiveAsRead(const Run& run) {
  for (const SwapPair& pair : kSwapPairs) {
    const int stamp = static_cast<int>(&pair - kSwapPairs);
    FileStamp now;
    if (!StampOfPath(pair.live, now).ok() || !SameFile(now, run.files.liveStamps[stamp])) {
      return false;
    }
  }
  return true;
}

// What became of the swap, for the summary of a run that tried it: told by
// the names as the commit left them, the message above having the details.
std::string SwapLine(const Run& run, int status) {
  if (status == kExitOk) {
    return "done: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold this run's user base";
  }
  if (PathExists(kJournalName)) {
    return std::string("cut short: ") + kJournalName +
           " is kept, and the next run completes the swap (see above)";
  }
  if (PathExists(kTempName)) return "nothing was swapped: MAINT.TMP is present";
  if (!LiveAsRead(run)) {
    if (status == kExitStopped) {
      return "nothing was swapped: the BBS wrote to its user base during the run";
    }
    return "done, but the disk may not have all its renames yet (see above)";
  }
  if (status == kExitStopped) return "nothing was swapped: the swap journal could not be written";
  return "nothing was swapped: a rename failed and the swap was undone";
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
  for (const RunFile& spec : kRunFiles) {
    const File& file = spec.in(run.files);
    if (spec.role == FileRole::kInput && (file.failed || file.error != 0)) return true;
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
    {CompleteJournalledSwap, nullptr},
    {RefuseCutShortSwap, nullptr},
    {OpenUserBase, nullptr},
    {OpenOutputs, nullptr},
    {AssessUsers, nullptr},  // a companion that shrank: not every user was read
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
    {Swap, [](const Run& run, const Stop& stop) { return SwapLine(run, stop.status); }},
};

const RunPhase kRestorePhases[] = {
    {CompleteJournalledSwap, nullptr},
    {Restore, nullptr},
};

int Execute(const std::vector<std::string>& words, const DashOptions& dash) {
  const RunSettings settings = ParseOptions(words);
  Run run{dash, settings, settings.logEnabled && !dash.dryRun, {}, {}, {}, {},
          LocalTimestamp(), {}};
  // The lock of the BBS directory (one run at a time) is taken here, before
  // the first phase: CompleteJournalledSwap renames only under it.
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
  CloseAll(run.files);
  if (last && last->ended && !ReadFailed(run)) ShowSummary(run, words, last->ended(run, stop));
  FlushScreen();
  return stop.status;
}

}  // namespace

int RunQuillcount(const std::vector<std::string>& words) {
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
      status = Execute(words, dash);
    }
  }
  RestoreTerminal();
  return status;
}

}  // namespace qc
