#include "run/run.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "assess/assess.h"
#include "assess/day_number.h"
#include "platform/platform.h"
#include "report/bulletin.h"
#include "report/ratio_log.h"
#include "run/handle_user.h"
#include "run/options.h"
#include "run/usage.h"
#include "userbase/config.h"
#include "userbase/records.h"
#include "userbase/swap.h"

namespace qc {
namespace {

const char* const kCredit = "Free Software";

const char* const kOpenFailure = "\nUnable to open ";

// The seven host files in the order they are opened.
struct HostFile {
  const char* name;
  FileMode mode;
};

struct RunFiles {
  UserBaseIn in;
  UserBaseOut out;
  File config;
  BulletinPair bulletins;
  File log;
};

// What the loop saw, for the guard and the dry run's summary.
struct RunCounts {
  long usersRead = 0;
  long deleted = 0;
  long deletedForLevel = 0;
  long deletedForIdle = 0;
  long untouchable = 0;
  long levelChanges = 0;
  long flagChanges = 0;
  long listed = 0;
};

void ShowBanner() {
  ConsoleClear();
  StdoutWrite(std::string("\n\n\t\tQUILLCOUNT - Call/ Message Ratio Checker - vers.: 2.0\n\t\t\t  ") +
              kCredit + " - March 1991  \n");
}

void ShowClosingText() {
  StdoutWrite(std::string(
                  "\n\n\t\t        Thanks for using QUILLER ...    \n\n\t\t Do not hesitate to send me "
                  "your comments\n\n\n\nQUILLER vers. 2.0E - ") +
              kCredit + " ");
  ConsoleSetAttribute(0x1F);
  ConsoleWrite("\xC4\xC4\xC5\xC4\xC4");
  ConsoleSetAttribute(0x07);
  StdoutWrite("\n\n");
}

// Closes whatever is still open, on the way out of a run that stopped.
void CloseAll(RunFiles& files) {
  for (File* file : {&files.in.users, &files.out.users, &files.in.lastRead, &files.out.lastRead,
                     &files.in.usersExt, &files.out.usersExt, &files.config,
                     &files.bulletins.plain, &files.bulletins.ansi, &files.log}) {
    CloseFile(*file);
  }
}

int Stop(RunFiles& files, const std::string& message, int status) {
  StdoutWrite(message);
  CloseAll(files);
  FlushScreen();
  return status;
}

std::string Num(long value) { return std::to_string(value); }

// Whole records of an open file.
long WholeRecords(const File& file, size_t recordSize) {
  FileStamp stamp;
  off_t size = StampOf(file, stamp) ? stamp.size : 0;
  return static_cast<long>(size / static_cast<off_t>(recordSize));
}


std::string InconsistentMessage(long users, long lastRead, long usersExt) {
  return "\nThe user base is inconsistent: USERS.BBS holds " + Num(users) +
         " whole records, LASTREAD.BBS " + Num(lastRead) + " and USERSXI.BBS " + Num(usersExt) +
         ".\nEach must hold one record per user. Nothing was changed.\n";
}

std::string InconsistentMessage(const UserBaseIn& in) {
  return InconsistentMessage(WholeRecords(in.users, kUserRecordSize),
                             WholeRecords(in.lastRead, kLastReadRecordSize),
                             WholeRecords(in.usersExt, kUserExtRecordSize));
}

// Checks that the companions hold as many whole records as USERS.BBS.
bool CountsAgree(const UserBaseIn& in, std::string& message) {
  long users = WholeRecords(in.users, kUserRecordSize);
  long lastRead = WholeRecords(in.lastRead, kLastReadRecordSize);
  long usersExt = WholeRecords(in.usersExt, kUserExtRecordSize);
  if (users == lastRead && users == usersExt) return true;
  message = InconsistentMessage(users, lastRead, usersExt) +
            "\nIf a swap of the user base was cut short, some .BBS files may hold the output of"
            "\nthe run that was cut short and others the user base before it." +
            DescribeUserBaseNames();
  return false;
}

// Bulletin directory from CONFIG.RA's text path: backslashes are the
// directory separator of the host BBS.
std::string BulletinDirectory(const std::string& textPath, const DashOptions& dash) {
  if (dash.hasTextDir) {
    std::string dir = dash.textDir;
    if (dir.back() != '/') dir += '/';
    return dir;
  }
  std::string dir = textPath;
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  return dir;
}

bool HasDriveLetter(const std::string& textPath) {
  return textPath.size() >= 2 && textPath[1] == ':' &&
         ((textPath[0] >= 'A' && textPath[0] <= 'Z') || (textPath[0] >= 'a' && textPath[0] <= 'z'));
}

std::string FlagBytes(const uint8_t* flags) {
  char text[16];
  snprintf(text, sizeof text, "%02X %02X %02X %02X", flags[0], flags[1], flags[2], flags[3]);
  return text;
}

bool GuardStops(const DashOptions& dash, const RunCounts& counts) {
  if (!dash.hasMaxDelete) return false;
  if (dash.maxDeletePercent) return counts.deleted * 100 > dash.maxDelete * counts.usersRead;
  return counts.deleted > dash.maxDelete;
}

std::string GuardText(const DashOptions& dash) {
  return "--max-delete=" + Num(dash.maxDelete) + (dash.maxDeletePercent ? "%" : "");
}

std::string GuardMessage(const DashOptions& dash, const RunCounts& counts) {
  return "\nThis run would delete " + Num(counts.deleted) + " of " + Num(counts.usersRead) +
         " users, more than " + GuardText(dash) +
         " allows.\nNothing was swapped: the user base is as it was, this run's files are the "
         ".BAK files.\n";
}

// The dry run's account of one user, after its usual console line.
void ShowDryRunVerdict(const UserRecord& before, const UserRecord& after,
                       const UserVerdict& verdict, const std::string& name) {
  if (IsDeleted(verdict)) {
    std::string why;
    if (verdict.deletedForLevel) why = "security level too low";
    if (verdict.deletedForIdle) why += std::string(why.empty() ? "" : " and ") + "too many days since last call";
    char line[128];
    snprintf(line, sizeof line, "\n\r  > User : %-30s - deleted: ", name.c_str());
    ConsoleWrite(line + why);
    return;
  }
  if (verdict.untouchable) {
    char line[128];
    snprintf(line, sizeof line, "\n\r  > User : %-30s - untouchable, kept as it is", name.c_str());
    ConsoleWrite(line);
    return;
  }
  std::string changes;
  if (SecurityLevel(before) != SecurityLevel(after)) {
    changes += " - level " + Num(SecurityLevel(before)) + " -> " + Num(SecurityLevel(after));
  }
  std::string flagsBefore = FlagBytes(Flags(before));
  std::string flagsAfter = FlagBytes(Flags(after));
  if (flagsBefore != flagsAfter) changes += " - flags " + flagsBefore + " -> " + flagsAfter;
  if (changes.empty()) changes = " - unchanged";
  ConsoleWrite(changes);
}

void ShowDryRunSummary(const RunCounts& counts, const DashOptions& dash) {
  std::string text = "\n\r\n\rDry run: no file was written, nothing was swapped.";
  auto row = [&text](const char* label, long value) {
    char line[96];
    snprintf(line, sizeof line, "\n\r  %-26s %8ld", label, value);
    text += line;
  };
  row("users read", counts.usersRead);
  row("deleted for level", counts.deletedForLevel);
  row("deleted for idle days", counts.deletedForIdle);
  row("untouchable", counts.untouchable);
  row("level changes", counts.levelChanges);
  row("flag changes", counts.flagChanges);
  row("listed in the bulletins", counts.listed);
  if (dash.hasMaxDelete) {
    text += "\n\r  " + GuardText(dash) +
            (GuardStops(dash, counts) ? ": would stop the run (" : ": would let the run swap (") +
            Num(counts.deleted) + " users deleted)";
  }
  if (PathExists(kTempName)) {
    text += "\n\r  MAINT.TMP is present: a real run would rename nothing and end with status 255";
  }
  text += "\n\r";
  ConsoleWrite(text);
}

// The stamps of the three live files taken when they were opened.
struct LiveStamps {
  FileStamp users, lastRead, usersExt;
};

bool LiveUnchanged(const LiveStamps& stamps, std::string& changedName) {
  const struct {
    const char* name;
    const FileStamp* stamp;
  } live[] = {{"USERS.BBS", &stamps.users},
              {"LASTREAD.BBS", &stamps.lastRead},
              {"USERSXI.BBS", &stamps.usersExt}};
  for (const auto& file : live) {
    FileStamp now;
    if (!StampOfPath(file.name, now) || !SameFile(now, *file.stamp)) {
      changedName = file.name;
      return false;
    }
  }
  return true;
}

// Closes a file of the run and names it in `failedName` when anything
// written to it (or read from it) failed.
void CloseChecked(File& file, const char* name, std::string& failedName, int& failedError,
                  bool& readFailed) {
  bool wasRead = file.mode == FileMode::kRead;
  bool readOk = !(wasRead && file.failed);
  int readError = file.error;
  bool ok = CloseFile(file) && readOk;
  if (!ok && failedName.empty()) {
    failedName = name;
    failedError = wasRead ? readError : file.error;
    readFailed = wasRead;
  }
}

int Execute(const std::vector<std::string>& words, const DashOptions& dash) {
  RunFiles files;
  const bool dry = dash.dryRun;
  const HostFile host[7] = {
      {"USERS.BBS", FileMode::kRead},    {"USERS.BAK", FileMode::kWriteBinary},
      {"LASTREAD.BBS", FileMode::kRead}, {"LASTREAD.BAK", FileMode::kWriteBinary},
      {"USERSXI.BBS", FileMode::kRead},  {"USERSXI.BAK", FileMode::kWriteBinary},
      {"CONFIG.RA", FileMode::kRead},
  };
  File* slots[7] = {&files.in.users,    &files.out.users,    &files.in.lastRead,
                    &files.out.lastRead, &files.in.usersExt, &files.out.usersExt,
                    &files.config};
  LiveStamps stamps;
  FileStamp* liveStamp[7] = {&stamps.users, nullptr, &stamps.lastRead, nullptr,
                             &stamps.usersExt, nullptr, nullptr};
  // The backups are opened in their place among the host files but emptied
  // only once all seven are open and agree, so that a user base left broken
  // by a swap that was cut short keeps every copy it still has.
  auto emptyBackups = [&files]() {
    for (File* bak : {&files.out.users, &files.out.lastRead, &files.out.usersExt}) {
      if (IsOpen(*bak)) TruncateFile(*bak);
    }
  };
  // MAINT.TMP present and one .BAK name missing: a swap was cut short between
  // the second and the third rename of that pair (the .BAK file already
  // under the .BBS name, the old .BBS file in MAINT.TMP). Opening the backups
  // would create the name MAINT.TMP has to go back to, and empty backups
  // that may hold the only copy of a generation.
  if (!dry && PathExists(kTempName)) {
    int missing = 0;
    const char* missingBak = nullptr;
    for (const SwapPair& pair : kSwapPairs) {
      missing += PathExists(pair.live) ? 0 : 1;
      if (!PathExists(pair.rewritten)) {
        ++missing;
        missingBak = pair.rewritten;
      }
    }
    if (missing == 1 && missingBak) {
      return Stop(files,
                  std::string("\nMAINT.TMP is present and ") + missingBak +
                      " is missing: an earlier swap of the user base was cut short."
                      "\nNothing was opened or changed." +
                      DescribeUserBaseNames(),
                  kExitStopped);
    }
  }
  for (int i = 0; i < 7; ++i) {
    const bool isBak = host[i].mode == FileMode::kWriteBinary;
    if (dry && (isBak || i == 6)) continue;  // a dry run writes nothing and needs no CONFIG.RA
    // A backup gets exactly the permission bits of its live partner.
    const int permissions = isBak ? static_cast<int>(liveStamp[i - 1]->mode & 07777) : -1;
    if (!OpenFile(*slots[i], host[i].name, host[i].mode, permissions, /*truncate=*/false)) {
      std::string failure = std::string(kOpenFailure) + " " + host[i].name;
      if (PathExists(kTempName)) {
        failure += "\n\nMAINT.TMP is present: an earlier swap of the user base was cut short.";
        failure += DescribeUserBaseNames();
      } else {
        emptyBackups();
      }
      return Stop(files, failure, kExitStopped);
    }
    if (liveStamp[i]) StampOf(*slots[i], *liveStamp[i]);
    if (isBak) slots[i]->syncOnClose = true;
  }

  std::string message;
  if (!CountsAgree(files.in, message)) return Stop(files, message, kExitStopped);
  emptyBackups();

  if (!dry) {
    std::string textPath = ReadTextPath(files.config);
    std::string dir = BulletinDirectory(textPath, dash);
    const struct {
      const char* file;
      const char* suffix;
      File* slot;
    } bulletins[2] = {{"quills.asc", " QUILLS.ASC", &files.bulletins.plain},
                      {"quills.ans", " QUILLS.ANS", &files.bulletins.ansi}};
    for (const auto& b : bulletins) {
      if (!OpenFile(*b.slot, dir + b.file, FileMode::kWriteText)) {
        std::string failure = std::string(kOpenFailure) + b.suffix;
        if (!dash.hasTextDir && HasDriveLetter(textPath)) {
          failure += "\nCONFIG.RA puts the bulletins in " + textPath +
                     ", a DOS drive path: give the bulletin directory with --text-dir=DIR.\n";
        }
        return Stop(files, failure, kExitStopped);
      }
    }
  }

  const RunSettings settings = ParseOptions(words);
  const Today today = ComputeToday(CurrentLocalDate());
  const bool logging = settings.logEnabled && !dry;
  if (logging && !OpenRatioLog(files.log)) {
    return Stop(files, kRatioLogOpenFailure, kExitStopped);
  }
  if (!dry) WriteBulletinHeaders(files.bulletins);

  RunCounts counts;
  UserOutputs outputs;
  if (!dry) {
    outputs.bulletins = &files.bulletins;
    outputs.records = &files.out;
  }
  if (logging) outputs.log = &files.log;
  UserRecord user;
  LastReadRecord lastRead;
  UserExtRecord usersExt;
  std::string name;
  for (;;) {
    ReadResult read = ReadNextUser(files.in, user, lastRead, usersExt);
    if (read == ReadResult::kEnd) break;
    // A companion shrank while the run read it.
    if (read == ReadResult::kCompanionMissing) {
      return Stop(files, InconsistentMessage(files.in), kExitStopped);
    }
    const UserRecord before = user;
    const UserVerdict verdict =
        HandleUser(user, lastRead, usersExt, settings, today, outputs, name);
    if (dry) ShowDryRunVerdict(before, user, verdict, name);
    ++counts.usersRead;
    if (IsDeleted(verdict)) {
      ++counts.deleted;
      if (verdict.deletedForLevel) ++counts.deletedForLevel;
      if (verdict.deletedForIdle) ++counts.deletedForIdle;
    } else if (verdict.untouchable) {
      ++counts.untouchable;
    } else {
      if (SecurityLevel(before) != SecurityLevel(user)) ++counts.levelChanges;
      if (memcmp(Flags(before), Flags(user), 4) != 0) ++counts.flagChanges;
      if (verdict.row != RowKind::none) ++counts.listed;
    }
  }

  if (dry) {
    bool readOk = !files.in.users.failed && !files.in.lastRead.failed && !files.in.usersExt.failed;
    CloseAll(files);
    if (!readOk) {
      StdoutWrite("\nUnable to read the user base: " + ErrorText(LastError()) + "\n");
      FlushScreen();
      return kExitStopped;
    }
    ShowDryRunSummary(counts, dash);
    FlushScreen();
    return kExitOk;
  }

  WriteBulletinFooters(files.bulletins);

  // Close everything, in the order opened; any failure stops the run here.
  std::string failedName;
  int failedError = 0;
  bool readFailed = false;
  CloseChecked(files.in.users, "USERS.BBS", failedName, failedError, readFailed);
  CloseChecked(files.out.users, "USERS.BAK", failedName, failedError, readFailed);
  CloseChecked(files.in.lastRead, "LASTREAD.BBS", failedName, failedError, readFailed);
  CloseChecked(files.out.lastRead, "LASTREAD.BAK", failedName, failedError, readFailed);
  CloseChecked(files.in.usersExt, "USERSXI.BBS", failedName, failedError, readFailed);
  CloseChecked(files.out.usersExt, "USERSXI.BAK", failedName, failedError, readFailed);
  CloseChecked(files.config, "CONFIG.RA", failedName, failedError, readFailed);
  CloseChecked(files.bulletins.plain, "QUILLS.ASC", failedName, failedError, readFailed);
  CloseChecked(files.bulletins.ansi, "QUILLS.ANS", failedName, failedError, readFailed);
  if (logging) CloseChecked(files.log, "RATIO.LOG", failedName, failedError, readFailed);
  if (!failedName.empty()) {
    return Stop(files,
                std::string(readFailed ? "\nUnable to read " : "\nUnable to write ") + failedName +
                    ": " + ErrorText(failedError) + "\nNothing was swapped: the user base is as it was.\n",
                kExitStopped);
  }

  CallTestHook("before-swap");
  std::string changedName;
  if (!LiveUnchanged(stamps, changedName)) {
    return Stop(files,
                "\n" + changedName +
                    " changed while the run worked: the BBS wrote to its user base.\nNothing was "
                    "swapped, so that change is kept. Run again while no node is online.\n",
                kExitStopped);
  }
  if (GuardStops(dash, counts)) return Stop(files, GuardMessage(dash, counts), kExitStopped);

  ShowClosingText();
  SwapOutcome swap = SwapUserBase();
  if (swap.status != SwapStatus::kDone) {
    StdoutWrite(swap.message);
    FlushScreen();
    return kExitSwapFailed;
  }
  FlushScreen();
  return kExitOk;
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
  } else if (dash.restore) {
    // Until the exchange of generations is built, --restore must not fall
    // through to a real run with the default rules.
    ShowBanner();
    StdoutWrite("\n--restore is not available in this build: nothing was done.\n");
    status = kExitCommandLine;
  } else {
    ShowBanner();
    std::string bad = FindOutOfRangeNumber(words);
    if (!bad.empty()) {
      StdoutWrite("\nThe number in " + bad +
                  " lies outside -32768..32767: refused, nothing was done.\n");
      status = kExitCommandLine;
    } else {
      status = Execute(words, dash);
    }
  }
  FlushScreen();
  return status;
}

}  // namespace qc
