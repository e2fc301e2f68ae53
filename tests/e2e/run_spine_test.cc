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

#include "support/bbs_dir.h"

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
  const char* label;
  void (*setup)(const BbsDir&);
  const char* suffix;
  std::vector<std::string> createdEmpty;  // files the failed run leaves behind, empty
};

TEST(RunSpine, EachFailedOpenStopsWithItsMessageAndTouchesNoLiveFile) {
  const std::vector<OpenFailureCase> cases = {
      {"USERS.BBS", [](const BbsDir& d) { d.Remove("USERS.BBS"); }, " USERS.BBS", {}},
      {"USERS.BAK", [](const BbsDir& d) { d.MakeSubdir("USERS.BAK"); }, " USERS.BAK", {}},
      {"LASTREAD.BBS", [](const BbsDir& d) { d.Remove("LASTREAD.BBS"); }, " LASTREAD.BBS",
       {"USERS.BAK"}},
      {"LASTREAD.BAK", [](const BbsDir& d) { d.MakeSubdir("LASTREAD.BAK"); }, " LASTREAD.BAK",
       {"USERS.BAK"}},
      {"USERSXI.BBS", [](const BbsDir& d) { d.Remove("USERSXI.BBS"); }, " USERSXI.BBS",
       {"USERS.BAK", "LASTREAD.BAK"}},
      {"USERSXI.BAK", [](const BbsDir& d) { d.MakeSubdir("USERSXI.BAK"); }, " USERSXI.BAK",
       {"USERS.BAK", "LASTREAD.BAK"}},
      {"CONFIG.RA", [](const BbsDir& d) { d.Remove("CONFIG.RA"); }, " CONFIG.RA",
       {"USERS.BAK", "LASTREAD.BAK", "USERSXI.BAK"}},
      {"quills.asc", [](const BbsDir& d) { d.MakeSubdir("quills.asc"); }, " QUILLS.ASC",
       {"USERS.BAK", "LASTREAD.BAK", "USERSXI.BAK"}},
      {"quills.ans", [](const BbsDir& d) { d.MakeSubdir("quills.ans"); }, " QUILLS.ANS",
       {"USERS.BAK", "LASTREAD.BAK", "USERSXI.BAK", "quills.asc"}},
      {"RATIO.LOG", [](const BbsDir& d) { d.MakeSubdir("RATIO.LOG"); }, "RATIO.LOG",
       {"USERS.BAK", "LASTREAD.BAK", "USERSXI.BAK", "quills.asc", "quills.ans"}},
  };
  for (const OpenFailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir;
    WriteUserBase(dir, ThreeUsers());
    c.setup(dir);
    Snapshot before = Take(dir);

    RunResult run = RunBinary(dir, {"Log"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "\r\nUnable to open " + c.suffix);

    Snapshot after = Take(dir);
    for (const std::string& name : c.createdEmpty) {
      ASSERT_TRUE(after.count(name)) << name;
      EXPECT_EQ(after[name], "") << name;
      after.erase(name);
    }
    EXPECT_EQ(after, before) << "only the files opened before the failure may appear";
  }
}

TEST(RunSpine, InconsistentRecordCountsStopTheRunBeforeAnythingIsWritten) {
  BbsDir dir;
  WriteUserBase(dir, ThreeUsers());
  std::string lastRead = dir.Read("LASTREAD.BBS");
  dir.Write("LASTREAD.BBS", lastRead.substr(0, 2 * 400 + 399));
  Snapshot before = Take(dir);

  RunResult run = RunBinary(dir, {"Log"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("USERS.BBS holds 3 whole records, LASTREAD.BBS 2 and USERSXI.BBS 3"),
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

// A failed write, sync or close of any .BAK file, a bulletin or RATIO.LOG
// stops the run before the swap, names the file and the error, and leaves
// the live user base as it was. (The bulletins and the log are not synced.)
TEST(RunSpine, FailingWriteSyncOrCloseOfAnOutputStopsBeforeTheSwap) {
  struct Case {
    const char* pathPart;
    const char* shownName;
    OpKind kind;
    int error;
    const char* errorText;
  };
  std::vector<Case> cases;
  for (const char* bak : kBakNames) {
    for (OpKind kind : {OpKind::kWrite, OpKind::kSync, OpKind::kClose}) {
      cases.push_back({bak, bak, kind, 28, "No space left on device"});
    }
  }
  for (OpKind kind : {OpKind::kWrite, OpKind::kClose}) {
    cases.push_back({"quills.asc", "QUILLS.ASC", kind, 5, "Input/output error"});
    cases.push_back({"quills.ans", "QUILLS.ANS", kind, 5, "Input/output error"});
    cases.push_back({"RATIO.LOG", "RATIO.LOG", kind, 5, "Input/output error"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pathPart) + " op " + std::to_string(static_cast<int>(c.kind)));
    BbsDir dir;
    WriteUserBase(dir, ThreeUsers());
    Snapshot before = Take(dir);
    FaultPlan plan;
    plan.kind = c.kind;
    plan.pathPart = c.pathPart;
    plan.nth = 1;
    plan.error = c.error;
    RunResult run = RunInChild(dir, {"Log"}, plan);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(std::string("\r\nUnable to write ") + c.shownName + ": " + c.errorText),
              std::string::npos)
        << run.out;
    for (const char* live : kUserBaseNames) EXPECT_EQ(dir.Read(live), before[live]) << live;
    EXPECT_EQ(run.out.find("Thanks for using"), std::string::npos);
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

// Each of the nine renames of the swap, failing: the live names end up
// holding one whole generation and MAINT.TMP is gone.
TEST(RunSpine, FailingRenameAtEachStepIsUndone) {
  for (long k = 1; k <= 9; ++k) {
    SCOPED_TRACE(k);
    BbsDir dir;
    WriteUserBase(dir, ThreeUsers());
    UserFields extra;
    extra.level = 3;  // deleted by Kil5, so the new generation differs
    std::string users = dir.Read("USERS.BBS") + MakeUserRecord(extra);
    dir.Write("USERS.BBS", users);
    dir.Write("LASTREAD.BBS", dir.Read("LASTREAD.BBS") + OpaqueBytes(400, 5));
    dir.Write("USERSXI.BBS", dir.Read("USERSXI.BBS") + OpaqueBytes(253, 6));
    Snapshot before = Take(dir);

    FaultPlan plan;
    plan.kind = OpKind::kRename;
    plan.nth = k + 1;  // the first rename puts the swap journal in place
    RunResult run = RunInChild(dir, {"Kil5"}, plan);
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.out.find("\r\nUnable to rename "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("The swap was undone"), std::string::npos) << run.out;
    EXPECT_FALSE(dir.Exists("MAINT.TMP"));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(dir.Read(kUserBaseNames[i]), before[kUserBaseNames[i]]) << kUserBaseNames[i];
      EXPECT_TRUE(dir.Exists(kBakNames[i]));
    }
    EXPECT_EQ(dir.Read("USERS.BAK").size(), 3u * 158);
  }
}

// When the undo fails too, every name is reported with what it holds.
TEST(RunSpine, SwapThatCannotBeUndoneSaysWhatEachNameHolds) {
  BbsDir dir;
  WriteUserBase(dir, ThreeUsers());
  FaultPlan plan;
  plan.kind = OpKind::kRename;
  plan.nth = 6;  // after the journal's: LASTREAD.BAK to LASTREAD.BBS, and every rename after it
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

TEST(RunSpine, MaintTmpPresentRenamesNothing) {
  BbsDir dir;
  WriteUserBase(dir, ThreeUsers());
  dir.Write("MAINT.TMP", "left over");
  Snapshot before = Take(dir);
  RunResult run = RunBinary(dir, {"Log"});
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.out.find("MAINT.TMP is present"), std::string::npos) << run.out;
  for (const char* live : kUserBaseNames) EXPECT_EQ(dir.Read(live), before[live]);
  EXPECT_EQ(dir.Read("MAINT.TMP"), "left over");
  EXPECT_EQ(dir.Read("USERS.BAK"), before["USERS.BBS"]);  // this run's output
  EXPECT_TRUE(dir.Exists("quills.asc"));
}

// Another writer changes a live file after the run read it: it grows, it is
// rewritten in place to the same size, or a file of the same size and
// modification time is renamed over it. Each change must keep the swap off.
enum class Change { kAppend, kRewriteInPlace, kReplaceByRename };
const BbsDir* g_hookDir = nullptr;
const char* g_hookTarget = nullptr;
Change g_hookChange = Change::kAppend;
std::string g_hookBytes;  // what the other writer leaves under the name

// Every live file's modification time, far in the past: a rewrite within the
// run's own clock tick still shows.
const struct timespec kOldTimes[2] = {{1000000000, 123456789}, {1000000000, 123456789}};

void ChangeLiveFile(const char* point) {
  if (std::string(point) != "before-swap") return;
  const std::string path = g_hookDir->PathOf(g_hookTarget);
  switch (g_hookChange) {
    case Change::kAppend:
      g_hookDir->Write(g_hookTarget, g_hookBytes);
      break;
    case Change::kRewriteInPlace: {
      const int fd = open(path.c_str(), O_WRONLY);
      if (fd < 0 || pwrite(fd, g_hookBytes.data(), g_hookBytes.size(), 0) !=
                        static_cast<ssize_t>(g_hookBytes.size())) {
        _exit(122);
      }
      close(fd);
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
                 {"same size and time, replaced by rename", Change::kReplaceByRename}};
  for (const auto& c : changes) {
    for (const char* target : {"USERS.BBS", "USERSXI.BBS"}) {
      SCOPED_TRACE(std::string(c.label) + " of " + target);
      BbsDir dir;
      WriteUserBase(dir, ThreeUsers());
      for (const char* live : kUserBaseNames) {
        ASSERT_EQ(utimensat(AT_FDCWD, dir.PathOf(live).c_str(), kOldTimes, 0), 0);
      }
      Snapshot before = Take(dir);
      const std::string original = before[target];
      g_hookBytes = original;
      if (c.change == Change::kAppend) {
        g_hookBytes += std::string(std::string(target) == "USERS.BBS" ? 158 : 253, 'n');
      } else {
        g_hookBytes[1] = static_cast<char>(~g_hookBytes[1]);
      }
      g_hookDir = &dir;
      g_hookTarget = target;
      g_hookChange = c.change;
      RunResult run = RunInChild(dir, {"x"}, FaultPlan(), ChangeLiveFile);
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_NE(run.out.find(std::string(target) + " changed while the run worked"),
                std::string::npos)
          << run.out;
      EXPECT_EQ(run.out.find("Thanks for using"), std::string::npos);
      EXPECT_EQ(dir.Read(target), g_hookBytes) << "the other writer's change is kept";
      for (const char* live : kUserBaseNames) {
        if (std::string(live) != target) {
          EXPECT_EQ(dir.Read(live), before[live]) << live;
        }
      }
      EXPECT_FALSE(dir.Exists("MAINT.TMP"));
    }
  }
}

// The failed read of a live file, or of CONFIG.RA, however late it comes,
// stops the run with the file's name and the reason; the live files stay.
TEST(RunSpine, FailedReadStopsTheRunAndSaysWhatFailed) {
  const std::string nothingSwapped = "\r\nNothing was swapped: the user base is as it was.\r\n";
  const struct {
    const char* label;
    const char* pathPart;
    long nth;
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {"first read of USERS.BBS", "USERS.BBS", 1, {"Log"},
       "\r\nUnable to read USERS.BBS: Input/output error" + nothingSwapped},
      {"USERS.BBS after its last user", "USERS.BBS", 2, {"Log"},
       "\r\nUnable to read USERS.BBS: Input/output error" + nothingSwapped},
      {"CONFIG.RA", "CONFIG.RA", 1, {"Log"},
       "\r\nUnable to read CONFIG.RA: Input/output error" + nothingSwapped},
      {"dry run, USERS.BBS", "USERS.BBS", 1, {"--dry-run"},
       "\r\nUnable to read the user base: Input/output error\r\n"},
      {"dry run, USERS.BBS after its last user", "USERS.BBS", 2, {"--dry-run"},
       "\r\nUnable to read the user base: Input/output error\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir;
    WriteUserBase(dir, ThreeUsers());
    Snapshot before = Take(dir);
    FaultPlan plan;
    plan.kind = OpKind::kRead;
    plan.pathPart = c.pathPart;
    plan.nth = c.nth;
    RunResult run = RunInChild(dir, c.words, plan);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + c.message);
    EXPECT_EQ(run.err.find("Dry run:"), std::string::npos) << "no summary after a failed read";
    for (const char* live : kUserBaseNames) EXPECT_EQ(dir.Read(live), before[live]) << live;
    EXPECT_FALSE(dir.Exists("MAINT.TMP"));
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
