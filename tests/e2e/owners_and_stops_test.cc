// The built binary on a BBS whose bulletins live in a directory of their
// own: every way a run stops before the commit leaves both directories as
// they were (names, bytes, modes, owners) with no temporary file; files
// owned by the BBS's user keep their owner, group and mode; what a killed
// run left under the temporary names is removed and said; and the link +
// unlink way of a rename works on a file system that refuses the flag.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/dir_state.h"

namespace qc {
namespace test {
namespace {

std::vector<std::string> Users() { return NumberedUsers("Owner", 8, 3); }  // Kil5 deletes three

// A BBS after last night's run, its bulletins in `text` (CONFIG.RA's text
// path, absolute).
void MakeBbs(const BbsDir& dir, const BbsDir& text) {
  dir.Write("CONFIG.RA", MakeConfig(text.path() + "/"));
  WriteUserBase(dir, Users());
  for (const char* bak : kBakNames) dir.Write(bak, "last night's backup");
  dir.Write("RATIO.LOG", "yesterday's log");
  text.Write("quills.asc", "yesterday's plain bulletin");
  text.Write("quills.ans", "yesterday's ANSI bulletin");
}

// The .BAK names holding a whole generation: the live user base's records.
void WholeBackups(const BbsDir& dir) {
  for (int i = 0; i < 3; ++i) dir.Write(kBakNames[i], dir.Read(kUserBaseNames[i]));
}

void Chown(const BbsDir& dir, const std::string& name, uid_t owner, gid_t group, mode_t mode) {
  ASSERT_EQ(chown(dir.PathOf(name).c_str(), owner, group), 0) << name;
  ASSERT_EQ(chmod(dir.PathOf(name).c_str(), mode), 0) << name;
}

void ExpectOwner(const BbsDir& dir, const std::string& name, uid_t owner, gid_t group,
                 mode_t mode) {
  struct stat st;
  ASSERT_EQ(lstat(dir.PathOf(name).c_str(), &st), 0) << name;
  EXPECT_EQ(st.st_uid, owner) << name;
  EXPECT_EQ(st.st_gid, group) << name;
  EXPECT_EQ(st.st_mode & 07777, mode) << name;
}

TEST(OwnersAndStops, AsRootTheBaseAndTheBulletinsKeepTheirOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files another owner";
  BbsDir dir, text;
  MakeBbs(dir, text);
  for (const char* live : kUserBaseNames) ASSERT_NO_FATAL_FAILURE(Chown(dir, live, 1234, 5678, 0640));
  ASSERT_NO_FATAL_FAILURE(Chown(dir, "USERS.BAK", 4444, 4444, 0666));  // last night's, by hand
  ASSERT_NO_FATAL_FAILURE(Chown(text, "quills.asc", 4321, 8765, 0604));
  ASSERT_NO_FATAL_FAILURE(Chown(dir, "RATIO.LOG", 1111, 2222, 0600));
  text.Remove("quills.ans");  // a new one

  RunResult run = RunBinary(dir, {"Kil5", "Log"});
  ASSERT_EQ(run.status, 0) << run.out;
  for (int i = 0; i < 3; ++i) {
    ExpectOwner(dir, kUserBaseNames[i], 1234, 5678, 0640);
    ExpectOwner(dir, kBakNames[i], 1234, 5678, 0640);
  }
  ExpectOwner(text, "quills.asc", 4321, 8765, 0604);
  ExpectOwner(dir, "RATIO.LOG", 1111, 2222, 0600);
  const mode_t mask = umask(022);
  umask(mask);
  // A new bulletin is the BBS's, as USERS.BBS is, not root's.
  ExpectOwner(text, "quills.ans", 1234, 5678, 0666 & ~mask);
  EXPECT_EQ(dir.Read("USERS.BBS").size(), 5u * 158);

  // So is a new RATIO.LOG; a bulletin that is there keeps giving its own.
  dir.Remove("RATIO.LOG");
  ASSERT_EQ(RunBinary(dir, {"Kil5", "Log"}).status, 0);
  ExpectOwner(dir, "RATIO.LOG", 1234, 5678, 0666 & ~mask);
  ExpectOwner(text, "quills.asc", 4321, 8765, 0604);
}

struct StopCase {
  const char* label;
  void (*setup)(const BbsDir& dir, const BbsDir& text);
  std::vector<std::string> words;
  bool asOtherUser;  // the run goes as uid and gid 1234
  int status;
  const char* message;  // a line of it
};

TEST(OwnersAndStops, EveryStopBeforeTheCommitLeavesBothDirectoriesAsTheyWere) {
  const StopCase cases[] = {
      {"ANSI bulletin cannot be opened",
       [](const BbsDir&, const BbsDir& t) {
         t.Remove("quills.ans");
         t.MakeSubdir("quills.ans");
       },
       {"Kil5", "Log"}, false, 1, "\r\nUnable to open  QUILLS.ANS\r\n"},
      {"RATIO.LOG cannot be opened",
       [](const BbsDir& d, const BbsDir&) {
         d.Remove("RATIO.LOG");
         d.MakeSubdir("RATIO.LOG");
       },
       {"Kil5", "Log"}, false, 1, "\r\nUnable to open RATIO.LOG\r\n"},
      {"inconsistent counts",
       [](const BbsDir& d, const BbsDir&) {
         d.Write("USERSXI.BBS", d.Read("USERSXI.BBS").substr(253));
       },
       {"Kil5", "Log"}, false, 1, "\r\nThe user base is inconsistent: "},
      {"guard", nullptr, {"Kil5", "Log", "--max-delete=2"}, false, 1,
       "\r\nThis run would delete 3 of 8 users, more than --max-delete=2 allows."},
      {"MAINT.TMP", [](const BbsDir& d, const BbsDir&) { d.Write("MAINT.TMP", "left over"); },
       {"Kil5", "Log"}, false, 255, "\r\nMAINT.TMP is present: "},
      {"owner that cannot be kept",
       [](const BbsDir& d, const BbsDir& t) {
         for (const char* live : kUserBaseNames) chown(d.PathOf(live).c_str(), 5678, 5678);
         chmod(d.path().c_str(), 0777);
         chmod(t.path().c_str(), 0777);
       },
       {"Kil5", "Log"}, true, 1,
       "\r\nUnable to give USERS.BAK the owner and group of USERS.BBS (5678:5678): Operation "
       "not permitted\r\nRun quillcount as the BBS's user or as root. Nothing was changed.\r\n"},
  };
  std::string notRun;  // the cases that need another user, where none can be taken
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir, text;
    MakeBbs(dir, text);
    if (c.setup) c.setup(dir, text);
    AgeFiles(dir.path());
    AgeFiles(text.path());
    const DirState before = StateOf(dir.path());
    const DirState textBefore = StateOf(text.path());
    if (c.asOtherUser) {
      const std::string whyNot = WhyNoRunAsOtherUser(dir.path());
      if (!whyNot.empty()) {
        notRun += std::string(notRun.empty() ? "" : "; ") + c.label + ": " + whyNot;
        continue;
      }
    }
    RunResult run = c.asOtherUser ? RunBinaryAsOtherUser(dir.path(), c.words)
                                  : RunBinaryIn(dir.path(), c.words);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Thanks for using"), std::string::npos);
    ExpectSameState(before, StateOf(dir.path()));
    ExpectSameState(textBefore, StateOf(text.path()));
  }
  if (!notRun.empty()) GTEST_SKIP() << "not run: " << notRun;
}

// A run that finds its directory held (a dry run holds it shared), or the
// bulletin directory it shares with another BBS held by that BBS's run,
// stops before it changes anything; the bulletin directory is the one that
// holds the bulletins, also for a text path that ends in a name prefix. The
// BBS directory given by another name as the bulletin directory is no other
// directory.
TEST(OwnersAndStops, ARunRefusedByALockChangesNothing) {
  for (const int heldCase : {0, 1, 2}) {
    const bool bulletins = heldCase > 0;
    SCOPED_TRACE(heldCase == 0   ? "BBS directory held"
                 : heldCase == 1 ? "bulletin directory held"
                                  : "bulletin directory of a name prefix held");
    BbsDir dir, text;
    MakeBbs(dir, text);
    if (heldCase == 2) dir.Write("CONFIG.RA", MakeConfig(text.path() + "/pre"));
    AgeFiles(dir.path());
    const DirState before = StateOf(dir.path());
    const DirState textBefore = StateOf(text.path());
    // Not passed on to the run: a lock the run inherits is its own.
    const int held =
        open((bulletins ? text : dir).path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, bulletins ? LOCK_EX : LOCK_SH), 0);
    RunResult run = RunBinary(dir, {"Kil5", "Log"});
    close(held);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              kBanner + (bulletins ? "\r\nThe bulletin directory " + text.path() +
                                         "/ is locked by another process: a run of\r\nquillcount, "
                                         "or another job holding it with flock(1). Nothing was "
                                         "changed.\r\nRun again when it has ended, or give "
                                         "--wait to wait for it.\r\n"
                                   : "\r\nThe BBS directory " + dir.path() +
                                         " is locked by another process: a run of\r\nquillcount, or "
                                         "another job holding it with flock(1). Nothing was opened "
                                         "or changed.\r\nRun again when it has ended, or give "
                                         "--wait to wait for it.\r\n"));
    ExpectSameState(before, StateOf(dir.path()));
    ExpectSameState(textBefore, StateOf(text.path()));
  }
  BbsDir dir, text;
  MakeBbs(dir, text);
  dir.Write("CONFIG.RA", MakeConfig(dir.path() + "/"));
  RunResult here = RunBinary(dir, {"Kil5", "Log"});
  EXPECT_EQ(here.status, 0) << here.out;
  EXPECT_TRUE(dir.Exists("quills.asc"));
}

TEST(OwnersAndStops, LeftoversOfAKilledRunAreRemovedAndSaid) {
  BbsDir dir, text;
  MakeBbs(dir, text);
  dir.Write("USERS.BAK.qc-new", "half a file");
  WholeBackups(dir);  // both generations whole
  dir.Write("USERS.BAK.qc-old", "the backup before last night's");
  dir.Write("RATIO.LOG.qc-new", "half a log");
  text.Write("quills.asc.qc-new", "half a bulletin");

  RunResult dry = RunBinary(dir, {"Kil5", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.out;
  EXPECT_NE(dry.out.find("\r\nUSERS.BAK.qc-new was left behind by an earlier run that was "
                         "stopped; a real run removes it.\r\n"),
            std::string::npos)
      << dry.out;
  EXPECT_TRUE(dir.Exists("USERS.BAK.qc-new"));

  RunResult run = RunBinary(dir, {"Kil5", "Log"});
  EXPECT_EQ(run.status, 0) << run.out;
  for (const std::string& path :
       {std::string("USERS.BAK.qc-new"), std::string("USERS.BAK.qc-old"),
        std::string("RATIO.LOG.qc-new"), text.path() + "/quills.asc.qc-new"}) {
    EXPECT_NE(run.out.find("\r\nRemoved " + path +
                           ", left behind by an earlier run that was stopped.\r\n"),
              std::string::npos)
        << run.out;
  }
  for (const std::string& name : dir.List()) EXPECT_EQ(name.find(".qc-"), std::string::npos) << name;
  for (const std::string& name : text.List()) EXPECT_EQ(name.find(".qc-"), std::string::npos) << name;
  EXPECT_EQ(dir.Read("USERS.BBS").size(), 5u * 158);
}

// A run that refuses removes no leftover: MAINT.TMP with no journal to
// explain it, or a previous backup under its kept name that may be the only
// copy of a backup file (the .BBS or .BAK names not each a whole user base
// without it) or is no file a run leaves. Every name of both directories
// stays as it was; a dry run ends with the real run's status.
TEST(OwnersAndStops, ARunThatRefusesRemovesNoLeftover) {
  struct Case {
    const char* label;
    void (*setup)(const BbsDir&);
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"MAINT.TMP and no journal", [](const BbsDir& d) { d.Write("MAINT.TMP", "a generation"); },
       255, "\r\nMAINT.TMP is present: "},
      {"a kept backup while USERS.BAK is missing", [](const BbsDir& d) { d.Remove("USERS.BAK"); },
       1, "\r\nUSERS.BAK.qc-old may hold the only copy of a backup file: "},
      {"a kept backup while the live names disagree",
       [](const BbsDir& d) { d.Write("USERSXI.BBS", d.Read("USERSXI.BBS").substr(253)); }, 1,
       "\r\nUSERS.BAK.qc-old may hold the only copy of a backup file: "},
      // A trailing part of a record is no user's: three files that agree on
      // their whole records but hold more are no whole generation.
      {"a kept backup while a .BAK file ends in part of a record",
       [](const BbsDir& d) { d.Write("LASTREAD.BAK", d.Read("LASTREAD.BAK") + "cut"); }, 1,
       "\r\nUSERS.BAK.qc-old may hold the only copy of a backup file: "},
      {"a kept backup while a live file ends in part of a record",
       [](const BbsDir& d) { d.Write("USERS.BBS", d.Read("USERS.BBS") + "cut"); }, 1,
       "\r\nUSERS.BAK.qc-old may hold the only copy of a backup file: "},
      {"a directory at a kept name", [](const BbsDir& d) { d.MakeSubdir("LASTREAD.BAK.qc-old"); },
       1, "\r\nLASTREAD.BAK.qc-old is a directory, which no run of quillcount leaves there."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir, text;
    MakeBbs(dir, text);
    WholeBackups(dir);  // each case alone stops the run
    dir.Write("USERS.BAK.qc-old", "the backup before last night's");
    dir.Write("LASTREAD.BAK.qc-new", "half a file");
    dir.Write("RATIO.LOG.qc-new", "half a log");
    dir.Write("quillcount.journal.qc-new", "half a journal");
    text.Write("quills.asc.qc-new", "half a bulletin");
    c.setup(dir);
    AgeFiles(dir.path());
    AgeFiles(text.path());
    const DirState before = StateOf(dir.path());
    const DirState textBefore = StateOf(text.path());
    for (const bool dry : {false, true}) {
      SCOPED_TRACE(dry ? "dry run" : "real run");
      RunResult run = RunBinary(dir, dry ? std::vector<std::string>{"Kil5", "--dry-run"}
                                         : std::vector<std::string>{"Kil5", "Log"});
      EXPECT_EQ(run.status, c.status) << run.out;
      EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find("\r\nRemoved "), std::string::npos) << run.out;
      ExpectSameState(before, StateOf(dir.path()));
      ExpectSameState(textBefore, StateOf(text.path()));
    }
  }
}

// From outside: renameat2 refused with EINVAL for every call, and a FIFO at
// the plain bulletin's name, which must not block the run.
TEST(OwnersAndStops, StraceRefusingRenameat2LeavesTheLinkAndUnlinkWayToWork) {
  if (!HaveProgram("strace")) GTEST_SKIP() << "needs strace";
  BbsDir dir, text, clean, cleanText;
  MakeBbs(dir, text);
  MakeBbs(clean, cleanText);
  ASSERT_EQ(RunBinary(clean, {"Kil5", "Log"}).status, 0);
  const std::string liveBefore = dir.Read("USERS.BBS");
  text.Remove("quills.asc");
  ASSERT_EQ(mkfifo(text.PathOf("quills.asc").c_str(), 0644), 0);

  RunResult run = RunChild(dir.path(), [] {
    alarm(30);
    // A sanitizer build's leak check cannot run under ptrace; everything
    // else it checks still does.
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
  }, [] {
    return Exec({"strace", "-f", "-o", "/dev/null", "-e", "inject=renameat2:error=EINVAL",
                 QUILLCOUNT_BINARY, "Kil5", "Log"});
  });
  ASSERT_FALSE(run.killed) << "the run blocked";
  EXPECT_EQ(run.status, 0) << run.out;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(dir.Read(kUserBaseNames[i]) == clean.Read(kUserBaseNames[i])) << kUserBaseNames[i];
  }
  EXPECT_EQ(dir.Read("USERS.BAK"), liveBefore);
  struct stat st;
  ASSERT_EQ(lstat(text.PathOf("quills.asc").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the FIFO is replaced as a name";
  EXPECT_EQ(text.Read("quills.asc"), cleanText.Read("quills.asc"));
  for (const std::string& name : dir.List()) {
    EXPECT_EQ(name.find(".qc-"), std::string::npos) << name;
    EXPECT_EQ(name.find("journal"), std::string::npos) << name;
    EXPECT_NE(name, "MAINT.TMP");
  }
}

// A failed look (fstat) at a staged file just made is reported as a failed
// stat of it, not as an owner that cannot be kept. strace counts the calls
// of a clean run up to the look at USERS.BAK.qc-new, then fails that one.
TEST(OwnersAndStops, AFailedStatOfAStagedFileIsSaidAsSuch) {
  if (!HaveProgram("strace")) GTEST_SKIP() << "needs strace";
  BbsDir probe, dir, text;
  MakeBbs(probe, text);
  const std::string trace = TempRoot() + "/qc-fstat-trace-" + std::to_string(getpid());
  const RunResult counted = RunUnderStrace(
      probe, {"-o", trace, "-e", "trace=openat,newfstatat,fstat"}, {"Kil5"});
  ASSERT_EQ(counted.status, 0) << counted.out;
  const std::string lines = ReadFileBytes(trace);
  unlink(trace.c_str());
  // The first look at the descriptor USERS.BAK.qc-new was opened on.
  std::string call, fd;
  long nth = 0, calls[2] = {0, 0};
  size_t at = 0;
  while (at < lines.size() && nth == 0) {
    const size_t end = lines.find('\n', at);
    const std::string line = lines.substr(at, end - at);
    at = end == std::string::npos ? lines.size() : end + 1;
    const int which = line.rfind("newfstatat(", 0) == 0 ? 0 : line.rfind("fstat(", 0) == 0 ? 1 : -1;
    if (which >= 0) ++calls[which];
    if (line.rfind("openat(", 0) == 0 && line.find("\"USERS.BAK.qc-new\"") != std::string::npos) {
      fd = line.substr(line.rfind("= ") + 2);
    } else if (!fd.empty() && which == 0 && line.rfind("newfstatat(" + fd + ", \"\"", 0) == 0) {
      call = "newfstatat";
      nth = calls[0];
    } else if (!fd.empty() && which == 1 && line.rfind("fstat(" + fd + ",", 0) == 0) {
      call = "fstat";
      nth = calls[1];
    }
  }
  ASSERT_GT(nth, 0) << "no look at USERS.BAK.qc-new in\n" << lines;

  MakeBbs(dir, text);
  AgeFiles(dir.path());
  AgeFiles(text.path());
  const DirState before = StateOf(dir.path());
  const DirState textBefore = StateOf(text.path());
  const RunResult run = RunUnderStrace(
      dir, {"-o", "/dev/null", "-e", "inject=" + call + ":error=EIO:when=" + std::to_string(nth)},
      {"Kil5"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(run.out, kBanner + "\r\nUnable to stat USERS.BAK.qc-new: Input/output error\r\n"
                               "Nothing was changed: every file is as it was before the run.\r\n");
  ExpectSameState(before, StateOf(dir.path()));
  ExpectSameState(textBefore, StateOf(text.path()));
}

}  // namespace
}  // namespace test
}  // namespace qc
