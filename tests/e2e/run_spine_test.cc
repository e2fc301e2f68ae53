// The run as a whole, in temporary BBS directories: records come through
// byte for byte, failed opens and inconsistent user bases touch nothing, and
// no failure of a write, sync, close or rename loses a generation.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/run.h"
#include "support/bbs_dir.h"
#include "support/dir_state.h"
#include "support/fault_file_system.h"

namespace qc {
namespace test {
namespace {

using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const BbsDir& dir) {
  Snapshot files;
  for (const std::string& name : dir.List()) files[name] = dir.Read(name);
  return files;
}

// Three users no default rule touches: levels above 0, called today.
std::vector<std::string> ThreeUsers() {
  std::vector<std::string> users;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    UserFields fields;
    fields.name = "User " + std::to_string(seed);
    fields.seed = seed * 7919;
    fields.level = static_cast<int16_t>(10 * seed);
    fields.calls = static_cast<int16_t>(seed);
    fields.messages = 1;
    users.push_back(MakeUserRecord(fields));
  }
  return users;
}

// Last night's backups, bulletin and log beside the user base, every file
// aged: the state of the directory as the run finds it.
DirState AfterLastNightsRun(const BbsDir& dir) {
  for (const char* bak : kBakNames) dir.Write(bak, "last night's backup");
  dir.Write("quills.asc", "yesterday's bulletin");
  dir.Write("RATIO.LOG", "yesterday's log");
  AgeFiles(dir.path());
  return StateOf(dir.path());
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const std::string& part : parts) all += part;
  return all;
}

TEST(RunSpine, RecordsComeThroughByteForByteAndOldFilesBecomeBackups) {
  BbsDir dir;
  WriteUserBase(dir, ThreeUsers());
  Snapshot before = Take(dir);

  RunResult run = RunBinary(dir, {"NoSuchOption"});
  ASSERT_EQ(run.status, 0) << run.out;

  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dir.Read(kUserBaseNames[i]), before[kUserBaseNames[i]]) << kUserBaseNames[i];
    EXPECT_EQ(dir.Read(kBakNames[i]), before[kUserBaseNames[i]]) << kBakNames[i];
  }
  EXPECT_FALSE(dir.Exists("MAINT.TMP"));
  EXPECT_EQ(run.out.substr(0, kBanner.size()), kBanner);
  EXPECT_EQ(run.out.substr(kBanner.size()),
            "\r\n\r\n\t\t        Thanks for using QUILLER ...    \r\n\r\n\t\t Do not hesitate to "
            "send me your comments\r\n\r\n\r\n\r\nQUILLER vers. 2.0E - Free Software \r\n\r\n");
  // Not a terminal: the closing mark without colour sequences.
  EXPECT_NE(run.err.find("──┼──"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

TEST(RunSpine, TrailingPartOfARecordIsDroppedAndEmptyUserBaseStillSwaps) {
  BbsDir dir;
  std::vector<std::string> users = ThreeUsers();
  WriteUserBase(dir, users);
  std::string cut = dir.Read("USERS.BBS") + std::string(100, 'x');
  dir.Write("USERS.BBS", cut);
  ASSERT_EQ(RunBinary(dir, {"x"}).status, 0);
  EXPECT_EQ(dir.Read("USERS.BBS"), Joined(users));
  EXPECT_EQ(dir.Read("USERS.BAK"), cut);

  BbsDir empty;
  WriteUserBase(empty, {});
  empty.Write("USERS.BAK", "old backup");
  ASSERT_EQ(RunBinary(empty, {"x"}).status, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(empty.Exists(kUserBaseNames[i]));
    EXPECT_EQ(empty.Read(kUserBaseNames[i]), "");
  }
}

TEST(RunSpine, TwoRunsInARowKeepTheFirstRunsOutputAsBackup) {
  BbsDir dir;
  UserFields low;
  low.name = "Low";
  low.level = 3;
  UserFields kept;
  kept.name = "Kept";
  kept.level = 20;
  WriteUserBase(dir, {MakeUserRecord(low), MakeUserRecord(kept)});
  ASSERT_EQ(RunBinary(dir, {"Kil5"}).status, 0);
  std::string firstOutput = dir.Read("USERS.BBS");
  EXPECT_EQ(firstOutput, MakeUserRecord(kept));
  ASSERT_EQ(RunBinary(dir, {"Kil5"}).status, 0);
  EXPECT_EQ(dir.Read("USERS.BAK"), firstOutput);
  EXPECT_EQ(dir.Read("USERS.BBS"), firstOutput);
}

struct OpenFailureCase {
  const char* name;    // removed, or made a directory
  bool directory;
  const char* suffix;  // of the message
  const char* reason;  // the line after the message, before " (in DIR)"
};

// Each failed open keeps its message and adds the reason; the directory is
// left as it was, with no staged file of the outputs opened before it.
TEST(RunSpine, EachFailedOpenStopsWithItsMessageAndReasonAndChangesNothing) {
  const std::vector<OpenFailureCase> cases = {
      {"USERS.BBS", false, " USERS.BBS", "USERS.BBS: No such file or directory"},
      {"USERS.BAK", true, " USERS.BAK", "USERS.BAK is a directory and cannot be replaced"},
      {"LASTREAD.BBS", false, " LASTREAD.BBS", "LASTREAD.BBS: No such file or directory"},
      {"LASTREAD.BAK", true, " LASTREAD.BAK", "LASTREAD.BAK is a directory and cannot be replaced"},
      {"USERSXI.BBS", false, " USERSXI.BBS", "USERSXI.BBS: No such file or directory"},
      {"USERSXI.BAK", true, " USERSXI.BAK", "USERSXI.BAK is a directory and cannot be replaced"},
      {"CONFIG.RA", false, " CONFIG.RA", "CONFIG.RA: No such file or directory"},
      {"quills.asc", true, " QUILLS.ASC", "quills.asc is a directory and cannot be replaced"},
      {"quills.ans", true, " QUILLS.ANS", "quills.ans is a directory and cannot be replaced"},
      {"RATIO.LOG", true, "RATIO.LOG", "RATIO.LOG is a directory and cannot be replaced"},
      {"QCNIGHT.TXT", true, " QCNIGHT.TXT", "QCNIGHT.TXT is a directory and cannot be replaced"},
  };
  for (bool otherCase : {false, true}) {
  for (const OpenFailureCase& c : cases) {
    if (otherCase && c.directory) continue;
    SCOPED_TRACE(std::string(c.name) + (otherCase ? " in lower case" : ""));
    BbsDir dir;
    WriteUserBase(dir, ThreeUsers());
    for (const char* bak : kBakNames) dir.Write(bak, "last night's backup");
    dir.Write("quills.asc", "yesterday's bulletin");
    std::string lower = c.name;
    for (char& ch : lower) ch = static_cast<char>(tolower(ch));
    if (otherCase) dir.Write(lower, dir.Read(c.name));
    dir.Remove(c.name);
    if (c.directory) dir.MakeSubdir(c.name);
    AgeFiles(dir.path());
    const DirState before = StateOf(dir.path());

    RunResult run = RunBinary(dir, {"Log"});
    EXPECT_EQ(run.status, 1);
    std::string reason = std::string(c.reason) + " (in " + dir.path() + ")";
    if (otherCase) reason += "; " + lower + " is there, in another letter case";
    EXPECT_EQ(run.out, kBanner + "\r\nUnable to open " + c.suffix + "\r\n" + reason + ".\r\n");
    ExpectSameState(before, StateOf(dir.path()));
  }
  }
}

// A directory the run cannot create its files in: the first output's open
// fails as it always did, with the system's reason.
TEST(RunSpine, ReadOnlyDirectoryFailsTheOpenOfUsersBak) {
  BbsDir dir;
  WriteUserBase(dir, ThreeUsers());
  const DirState before = StateOf(dir.path());
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  // Root may write anywhere: as root the run goes as another user.
  const bool root = geteuid() == 0;
  const std::string whyNot = root ? WhyNoRunAsOtherUser(dir.path()) : std::string();
  if (!whyNot.empty()) {
    chmod(dir.path().c_str(), 0755);
    GTEST_SKIP() << whyNot;
  }
  RunResult run = root ? RunBinaryAsOtherUser(dir.path(), {"x"}) : RunBinaryIn(dir.path(), {"x"});
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kBanner + "\r\nUnable to open  USERS.BAK\r\nUnable to create "
                               "USERS.BAK.qc-new: Permission denied (in " +
                         dir.path() + ").\r\n");
  DirState after = StateOf(dir.path());
  ExpectSameState(before, after);
}

// The BBS appends a user to its three files (in the run's directory) while
// the run opens them one after the other.
extern "C" void AppendOneUser(int) {
  const struct {
    const char* name;
    size_t size;
  } files[] = {{"USERS.BBS", 158}, {"LASTREAD.BBS", 400}, {"USERSXI.BBS", 253}};
  for (const auto& file : files) {
    const std::string record(file.size, 'N');
    const int fd = open(file.name, O_WRONLY | O_APPEND);
    if (fd < 0 || write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
      _exit(121);
    }
    close(fd);
  }
}

// Counts that disagree only because the BBS appended a user between the
// opens of USERS.BBS and LASTREAD.BBS: by the time the message is read all
// three hold the same count, so the run says that the base changed, not
// that it is inconsistent. The new user is kept.
TEST(RunSpine, TheBbsAppendingWhileTheBaseIsOpenedIsAChangeNotAnInconsistency) {
  BbsDir dir;
  WriteUserBase(dir, ThreeUsers());
  FaultPlan plan;
  plan.kind = OpKind::kOpen;
  plan.pathPart = "LASTREAD.BBS";
  plan.nth = 1;
  plan.kill = true;
  plan.killSignal = SIGUSR1;
  RunResult run = RunInChild(
      dir,
      [](FaultFileSystem& fs) {
        signal(SIGUSR1, AppendOneUser);
        return RunQuillcount({"Kil5"}, fs);
      },
      plan);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kBanner +
                         "\r\nUSERS.BBS changed while the run opened the user base: the BBS wrote "
                         "to its user base.\r\nNothing was changed, so that change is kept. Run "
                         "again while no node is online.\r\n");
  EXPECT_EQ(dir.Read("USERS.BBS").size(), 4u * 158);
  EXPECT_EQ(dir.Read("LASTREAD.BBS").size(), 4u * 400);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"CONFIG.RA", "LASTREAD.BBS", "USERS.BBS",
                                                  "USERSXI.BBS"}));
}

TEST(RunSpine, InconsistentRecordCountsStopTheRunBeforeAnythingIsWritten) {
  BbsDir dir;
  WriteUserBase(dir, ThreeUsers());
  std::string lastRead = dir.Read("LASTREAD.BBS");
  dir.Write("LASTREAD.BBS", lastRead.substr(0, 2 * 400 + 399));
  Snapshot before = Take(dir);

  RunResult run = RunBinary(dir, {"Log"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("USERS.BBS holds 3 whole records,\r\nLASTREAD.BBS 2 and USERSXI.BBS 3"),
            std::string::npos)
      << run.out;
  for (const char* live : kUserBaseNames) EXPECT_EQ(dir.Read(live), before[live]);
  EXPECT_FALSE(dir.Exists("quills.asc"));
  EXPECT_FALSE(dir.Exists("RATIO.LOG"));
}

TEST(RunSpine, UsersBbsCutAtEveryLengthNeverLosesOrInventsARecord) {
  std::vector<std::string> users = ThreeUsers();
  std::string full = Joined(users);
  for (size_t length = 0; length <= full.size() + 157; ++length) {
    SCOPED_TRACE(length);
    BbsDir dir;
    WriteUserBase(dir, users);
    std::string cut = (full + std::string(157, 'z')).substr(0, length);
    dir.Write("USERS.BBS", cut);
    Snapshot before = Take(dir);
    RunResult run = RunInChild(dir, {"x"});
    ASSERT_FALSE(run.killed);
    size_t whole = length / 158;
    if (whole == 3) {
      ASSERT_EQ(run.status, 0);
      EXPECT_EQ(dir.Read("USERS.BBS"), full);
      EXPECT_EQ(dir.Read("USERS.BAK"), cut);
    } else {
      ASSERT_EQ(run.status, 1) << run.out;
      for (const char* live : kUserBaseNames) EXPECT_EQ(dir.Read(live), before[live]);
    }
  }
}

TEST(RunSpine, BackupsGetThePermissionBitsOfTheirLiveFiles) {
  BbsDir dir;
  WriteUserBase(dir, ThreeUsers());
  dir.Write("USERS.BAK", "stale");
  chmod(dir.PathOf("USERS.BAK").c_str(), 0666);
  const mode_t modes[] = {0600, 0640, 0604};
  for (int i = 0; i < 3; ++i) chmod(dir.PathOf(kUserBaseNames[i]).c_str(), modes[i]);
  mode_t oldMask = umask(0);
  RunResult run = RunBinary(dir, {"x"});
  umask(oldMask);
  ASSERT_EQ(run.status, 0);
  for (int i = 0; i < 3; ++i) {
    struct stat live, bak;
    ASSERT_EQ(stat(dir.PathOf(kUserBaseNames[i]).c_str(), &live), 0);
    ASSERT_EQ(stat(dir.PathOf(kBakNames[i]).c_str(), &bak), 0);
    EXPECT_EQ(live.st_mode & 07777, modes[i]) << kUserBaseNames[i];
    EXPECT_EQ(bak.st_mode & 07777, modes[i]) << kBakNames[i];
  }
}

// A failed read of an input, or a failed write, sync or close of any staged
// output, stops the run before the commit, names the file and the error, and
// leaves every file as it was, with no staged file left.
TEST(RunSpine, FailingReadWriteSyncOrCloseStopsBeforeTheCommitAndChangesNothing) {
  struct Case {
    const char* pathPart;
    const char* shownName;
    OpKind kind;
    int error;
    const char* errorText;
  };
  std::vector<Case> cases;
  for (const char* live : kUserBaseNames) {
    cases.push_back({live, live, OpKind::kRead, 5, "Input/output error"});
  }
  for (const char* bak : kBakNames) {
    for (OpKind kind : {OpKind::kWrite, OpKind::kSync, OpKind::kClose}) {
      cases.push_back({bak, bak, kind, 28, "No space left on device"});
    }
  }
  for (OpKind kind : {OpKind::kWrite, OpKind::kSync, OpKind::kClose}) {
    cases.push_back({"quills.asc", "QUILLS.ASC", kind, 5, "Input/output error"});
    cases.push_back({"quills.ans", "QUILLS.ANS", kind, 5, "Input/output error"});
    cases.push_back({"RATIO.LOG", "RATIO.LOG", kind, 5, "Input/output error"});
    cases.push_back({"QCNIGHT.TXT", "QCNIGHT.TXT", kind, 5, "Input/output error"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pathPart) + " op " + std::to_string(static_cast<int>(c.kind)));
    BbsDir dir;
    WriteUserBase(dir, ThreeUsers());
    const DirState before = AfterLastNightsRun(dir);
    FaultPlan plan;
    plan.kind = c.kind;
    plan.pathPart = c.pathPart;
    plan.nth = 1;
    plan.error = c.error;
    RunResult run = RunInChild(dir, {"Log"}, plan);
    EXPECT_EQ(run.status, 1);
    const char* verb = c.kind == OpKind::kRead ? "read" : "write";
    EXPECT_NE(run.out.find(std::string("\r\nUnable to ") + verb + " " + c.shownName + ": " +
                           c.errorText + "\r\nNothing was changed"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Thanks for using"), std::string::npos);
    ExpectSameState(before, StateOf(dir.path()));
  }
}

// A real full disk: a small tmpfs. Needs root to mount.
TEST(RunSpine, RealFullDiskStopsBeforeTheSwap) {
  BbsDir dir;
  dir.MakeSubdir("disk");
  std::string disk = dir.PathOf("disk");
  if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  }
  // 40 users: the live files take 10 of the 16 pages, their backups cannot fit.
  std::string users, lastRead, usersExt;
  for (uint32_t i = 0; i < 40; ++i) {
    UserFields fields;
    fields.seed = i + 1;
    users += MakeUserRecord(fields);
    lastRead += OpaqueBytes(400, i);
    usersExt += OpaqueBytes(253, i);
  }
  dir.Write("disk/USERS.BBS", users);
  dir.Write("disk/LASTREAD.BBS", lastRead);
  dir.Write("disk/USERSXI.BBS", usersExt);
  dir.Write("disk/CONFIG.RA", MakeConfig(""));
  RunResult run = RunBinaryIn(disk, {"Log"});
  EXPECT_FALSE(run.killed);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(ReadFileBytes(disk + "/USERS.BBS"), users);
  EXPECT_EQ(ReadFileBytes(disk + "/LASTREAD.BBS"), lastRead);
  umount(disk.c_str());
}

// Each rename of the commit failing in turn (the journal's, each kept
// backup's, each staged file's, the swap's, each report's): the run says
// which rename (or the journal) failed; either nothing was swapped or all
// was undone, and every name is as it was, or the user base was swapped,
// the one before it is the backup, and the next run finishes the rest.
// Nothing is left behind either way.
TEST(RunSpine, FailingRenameAtEachStepOfTheCommitLeavesOneGeneration) {
  int unchanged = 0, swapped = 0;
  for (long k = 1;; ++k) {
    ASSERT_LT(k, 60) << "the commit never ran through";
    SCOPED_TRACE(k);
    BbsDir dir;
    WriteUserBase(dir, ThreeUsers());
    UserFields extra;
    extra.level = 3;  // deleted by Kil5, so the new generation differs
    dir.Write("USERS.BBS", dir.Read("USERS.BBS") + MakeUserRecord(extra));
    dir.Write("LASTREAD.BBS", dir.Read("LASTREAD.BBS") + OpaqueBytes(400, 5));
    dir.Write("USERSXI.BBS", dir.Read("USERSXI.BBS") + OpaqueBytes(253, 6));
    for (const char* bak : kBakNames) dir.Write(bak, "last night's backup");
    dir.Write("quills.asc", "yesterday's bulletin");
    AgeFiles(dir.path());
    const DirState before = StateOf(dir.path());

    FaultPlan plan;
    plan.kind = OpKind::kRename;
    plan.nth = k;
    RunResult run = RunInChild(dir, {"Kil5"}, plan);
    if (run.status == 0) break;  // k is past the last rename
    EXPECT_TRUE(run.status == 1 || run.status == 255) << run.out;
    EXPECT_NE(run.out.find("\r\nUnable to "), std::string::npos) << run.out;
    if (dir.Read("USERS.BBS") == before.at("USERS.BBS").bytes) {
      ++unchanged;
      ExpectSameState(before, StateOf(dir.path()));
      continue;
    }
    ++swapped;
    EXPECT_EQ(run.status, 255) << run.out;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(dir.Read(kBakNames[i]), before.at(kUserBaseNames[i]).bytes) << kBakNames[i];
    }
    RunResult next = RunInChild(dir, {"Kil5"});
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_NE(dir.Read("quills.asc"), "yesterday's bulletin");
    for (const std::string& name : dir.List()) {
      EXPECT_EQ(name.find(".qc-"), std::string::npos) << name << " left behind";
      EXPECT_NE(name, "MAINT.TMP");
      EXPECT_EQ(name.find("journal"), std::string::npos) << name << " left behind";
    }
  }
  // The journal's rename, then three pairs of five renames each (the kept
  // backup, the staged file, the swap's three) come before the swap is done.
  EXPECT_EQ(unchanged, 16);
  EXPECT_GE(swapped, 1) << "the bulletins are renamed after the swap";
}

// When the undo fails too, every name is reported with what it holds.
TEST(RunSpine, SwapThatCannotBeUndoneSaysWhatEachNameHolds) {
  BbsDir dir;
  WriteUserBase(dir, ThreeUsers());
  FaultPlan plan;
  plan.kind = OpKind::kRename;
  plan.nth = 8;  // the journal's, USERS.BAK's, USERS' swap, LASTREAD.BAK's, then LASTREAD.BAK to
                 // LASTREAD.BBS and every rename after it
  plan.persist = true;
  RunResult run = RunInChild(dir, {"x"}, plan);
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.out.find("The swap could not be undone"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  LASTREAD.BBS    missing"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  MAINT.TMP       the previous last-read pointers"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  USERS.BBS       this run's users"), std::string::npos) << run.out;
  EXPECT_TRUE(dir.Exists("MAINT.TMP"));
}

// MAINT.TMP is looked for before anything is opened: nothing is created,
// renamed or written, and the table of names says where the user base is.
TEST(RunSpine, MaintTmpPresentOpensNothing) {
  BbsDir dir;
  WriteUserBase(dir, ThreeUsers());
  dir.Write("MAINT.TMP", "left over");
  AgeFiles(dir.path());
  const DirState before = StateOf(dir.path());
  RunResult run = RunBinary(dir, {"Log"});
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.out.find("\r\nMAINT.TMP is present: an earlier swap of the user base was cut "
                         "short,\r\nor another program left it. Nothing was opened or changed."),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("The user base is under these names now:"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Thanks for using"), std::string::npos);
  ExpectSameState(before, StateOf(dir.path()));
}

// Another writer changes a live file after the run read it: it grows, it is
// rewritten in place to the same size (and its modification time perhaps
// set back), or a file of the same size and modification time is renamed
// over it; while the run reads (after the first user), after the loop, or
// in the commit just before a pair. Each change must keep the commit off:
// every other name as it was, the change kept.
enum class Change { kAppend, kRewriteInPlace, kRewriteTimeSetBack, kReplaceByRename };
const BbsDir* g_hookDir = nullptr;
const char* g_hookTarget = nullptr;
const char* g_hookPoint = nullptr;
Change g_hookChange = Change::kAppend;
std::string g_hookBytes;  // what the other writer leaves under the name

// Every live file's modification time, far in the past: a rewrite within the
// run's own clock tick still shows.
const struct timespec kOldTimes[2] = {{1000000000, 123456789}, {1000000000, 123456789}};

void ChangeLiveFile(const char* point) {
  if (std::string(point) != g_hookPoint) return;
  const std::string path = g_hookDir->PathOf(g_hookTarget);
  switch (g_hookChange) {
    case Change::kAppend:
      g_hookDir->Write(g_hookTarget, g_hookBytes);
      break;
    case Change::kRewriteInPlace:
    case Change::kRewriteTimeSetBack: {
      const int fd = open(path.c_str(), O_WRONLY);
      if (fd < 0 || pwrite(fd, g_hookBytes.data(), g_hookBytes.size(), 0) !=
                        static_cast<ssize_t>(g_hookBytes.size())) {
        _exit(122);
      }
      close(fd);
      if (g_hookChange == Change::kRewriteTimeSetBack &&
          utimensat(AT_FDCWD, path.c_str(), kOldTimes, 0) != 0) {
        _exit(122);
      }
      break;
    }
    case Change::kReplaceByRename: {
      g_hookDir->Write("NEW.TMP", g_hookBytes);
      const std::string fresh = g_hookDir->PathOf("NEW.TMP");
      if (utimensat(AT_FDCWD, fresh.c_str(), kOldTimes, 0) != 0 ||
          rename(fresh.c_str(), path.c_str()) != 0) {
        _exit(122);
      }
      break;
    }
  }
}

TEST(RunSpine, UserBaseChangedDuringTheRunIsNotSwappedAway) {
  const struct {
    const char* label;
    Change change;
  } changes[] = {{"append", Change::kAppend},
                 {"same-size rewrite in place", Change::kRewriteInPlace},
                 {"same-size rewrite, modification time set back", Change::kRewriteTimeSetBack},
                 {"same size and time, replaced by rename", Change::kReplaceByRename}};
  // USERS.BBS is swapped first: before the third pair it is this run's.
  const struct {
    const char* target;
    const char* point;
  } moments[] = {{"USERS.BBS", "in-loop"},         {"USERS.BBS", "before-swap"},
                 {"USERS.BBS", "before-pair-1"},   {"USERSXI.BBS", "in-loop"},
                 {"USERSXI.BBS", "before-swap"},   {"USERSXI.BBS", "before-pair-1"},
                 {"USERSXI.BBS", "before-pair-3"}};
  for (const auto& c : changes) {
    for (const auto& m : moments) {
      SCOPED_TRACE(std::string(c.label) + " of " + m.target + " at " + m.point);
      BbsDir dir;
      WriteUserBase(dir, ThreeUsers());
      const DirState before = AfterLastNightsRun(dir);
      g_hookBytes = before.at(m.target).bytes;
      if (c.change == Change::kAppend) {
        g_hookBytes += std::string(std::string(m.target) == "USERS.BBS" ? 158 : 253, 'n');
      } else {
        g_hookBytes[1] = static_cast<char>(~g_hookBytes[1]);
      }
      g_hookDir = &dir;
      g_hookTarget = m.target;
      g_hookPoint = m.point;
      g_hookChange = c.change;
      RunResult run = RunInChild(dir, {"x", "Log"}, FaultPlan(), ChangeLiveFile);
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_NE(run.out.find(std::string(m.target) + " changed while the run worked"),
                std::string::npos)
          << run.out;
      EXPECT_EQ(dir.Read(m.target), g_hookBytes) << "the other writer's change is kept";
      DirState after = StateOf(dir.path());
      DirState others = before;
      others.erase(m.target);
      after.erase(m.target);
      ExpectSameState(others, after);
    }
  }
}

// The failed read of a live file, or of CONFIG.RA, however late it comes,
// stops the run with the file's name and the reason; the live files stay.
TEST(RunSpine, FailedReadOrStatStopsTheRunAndSaysWhatFailed) {
  const std::string nothingChanged =
      "\r\nNothing was changed: every file is as it was before the run.\r\n";
  const struct {
    const char* label;
    const char* pathPart;
    long nth;
    std::vector<std::string> words;
    std::string message;
    OpKind kind = OpKind::kRead;
  } cases[] = {
      {"first read of USERS.BBS", "USERS.BBS", 1, {"Log"},
       "\r\nUnable to read USERS.BBS: Input/output error" + nothingChanged},
      {"USERS.BBS after its last user", "USERS.BBS", 2, {"Log"},
       "\r\nUnable to read USERS.BBS: Input/output error" + nothingChanged},
      {"CONFIG.RA", "CONFIG.RA", 1, {"Log"},
       "\r\nUnable to read CONFIG.RA: Input/output error" + nothingChanged},
      {"dry run, USERS.BBS", "USERS.BBS", 1, {"--dry-run"},
       "\r\nUnable to read USERS.BBS: Input/output error" + nothingChanged},
      {"dry run, USERS.BBS after its last user", "USERS.BBS", 2, {"--dry-run"},
       "\r\nUnable to read USERS.BBS: Input/output error" + nothingChanged},
      // Whether MAINT.TMP is there cannot be told: it may hold a generation,
      // so it is never taken for absent.
      {"looking for MAINT.TMP", "MAINT.TMP", 1, {"Log"},
       "\r\nUnable to stat MAINT.TMP: Input/output error" + nothingChanged, OpKind::kStat},
      {"dry run, looking for MAINT.TMP", "MAINT.TMP", 1, {"--dry-run"},
       "\r\nUnable to stat MAINT.TMP: Input/output error" + nothingChanged, OpKind::kStat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir;
    WriteUserBase(dir, ThreeUsers());
    AgeFiles(dir.path());
    const DirState before = StateOf(dir.path());
    FaultPlan plan;
    plan.kind = c.kind;
    plan.pathPart = c.pathPart;
    plan.nth = c.nth;
    RunResult run = RunInChild(dir, c.words, plan);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + c.message);
    EXPECT_EQ(run.err.find("Dry run:"), std::string::npos) << "no summary after a failed read";
    ExpectSameState(before, StateOf(dir.path()));
  }
}

// SIGTERM arriving in the middle of the swap waits until all three pairs are
// swapped: the process ends by it only then, with one whole generation under
// the live names and the one before it under the .BAK names.
void TerminateAfterTheFirstPair(const char* point) {
  static bool raised = false;
  if (std::string(point) == "pair-swapped" && !raised) {
    raised = true;
    raise(SIGTERM);
  }
}

TEST(RunSpine, TerminationDuringTheSwapTakesEffectOnceTheSwapIsDone) {
  BbsDir dir;
  std::vector<std::string> users = ThreeUsers();
  UserFields low;
  low.name = "Low";
  low.level = 3;  // deleted by Kil5, so that the new generation differs
  users.push_back(MakeUserRecord(low));
  WriteUserBase(dir, users);
  Snapshot before = Take(dir);

  RunResult run = RunInChild(dir, {"Kil5"}, FaultPlan(), TerminateAfterTheFirstPair);
  EXPECT_TRUE(run.killed);
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_NE(run.out.find("Thanks for using"), std::string::npos) << "the screen is written first";
  EXPECT_FALSE(dir.Exists("MAINT.TMP"));
  users.pop_back();
  EXPECT_EQ(dir.Read("USERS.BBS"), Joined(users));
  EXPECT_EQ(dir.Read("LASTREAD.BBS"), before["LASTREAD.BBS"].substr(0, 3 * 400));
  EXPECT_EQ(dir.Read("USERSXI.BBS"), before["USERSXI.BBS"].substr(0, 3 * 253));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dir.Read(kBakNames[i]), before[kUserBaseNames[i]]) << kBakNames[i];
  }
}

TEST(RunSpine, ClosedStandardOutputDoesNotChangeTheOutcome) {
  BbsDir dir;
  WriteUserBase(dir, ThreeUsers());
  std::string users = dir.Read("USERS.BBS");
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  close(pipes[0]);  // nobody reads: every write gets EPIPE
  RunResult run = RunBinaryIn(dir.path(), {"Log"}, [&pipes] {
    dup2(pipes[1], 1);
    dup2(pipes[1], 2);
  });
  close(pipes[1]);
  ASSERT_FALSE(run.killed);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("USERS.BAK"), users);
  EXPECT_FALSE(dir.Exists("MAINT.TMP"));
}

// Started with standard output and error closed, the run must not hand their
// descriptors to a file of the user base and write screen text into it.
TEST(RunSpine, ClosedStandardDescriptorsNeverReceiveScreenText) {
  for (bool closeInput : {false, true}) {
    SCOPED_TRACE(closeInput);
    BbsDir dir;
    std::vector<std::string> users;
    for (uint32_t i = 0; i < 2000; ++i) {
      UserFields fields;
      fields.name = "User " + std::to_string(i);
      fields.seed = i + 1;
      users.push_back(MakeUserRecord(fields));
    }
    WriteUserBase(dir, users);
    RunResult run = RunBinaryIn(dir.path(), {"Log"}, [closeInput] {
      if (closeInput) close(0);
      close(1);
      close(2);
    });
    ASSERT_FALSE(run.killed);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(dir.Read("USERS.BBS"), Joined(users));
    EXPECT_EQ(dir.Read("LASTREAD.BBS").size(), users.size() * 400);
    EXPECT_EQ(dir.Read("USERSXI.BBS").size(), users.size() * 253);
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
