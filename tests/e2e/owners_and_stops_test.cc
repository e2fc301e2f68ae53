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

std::vector<std::string> Users() {
  std::vector<std::string> users;
  for (uint32_t i = 0; i < 8; ++i) {
    UserFields fields;
    fields.name = "Owner " + std::to_string(i);
    fields.seed = i + 3;
    fields.level = static_cast<int16_t>(i % 3 == 0 ? 3 : 20);  // Kil5 deletes three
    users.push_back(MakeUserRecord(fields));
  }
  return users;
}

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
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.asOtherUser && geteuid() != 0) continue;  // needs root to become another user
    BbsDir dir, text;
    MakeBbs(dir, text);
    if (c.setup) c.setup(dir, text);
    AgeFiles(dir.path());
    AgeFiles(text.path());
    const DirState before = StateOf(dir.path());
    const DirState textBefore = StateOf(text.path());
    const bool other = c.asOtherUser;
    RunResult run = RunBinaryIn(dir.path(), c.words, [other] {
      if (other && (setgid(1234) != 0 || setuid(1234) != 0)) _exit(120);
    });
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Thanks for using"), std::string::npos);
    ExpectSameState(before, StateOf(dir.path()));
    ExpectSameState(textBefore, StateOf(text.path()));
  }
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
              kBanner + (bulletins ? "\r\nAnother run of quillcount is writing bulletins in " +
                                         text.path() +
                                         "/: nothing was changed.\r\nRun again when it has ended.\r\n"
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
       {std::string("USERS.BAK.qc-new"), std::string("RATIO.LOG.qc-new"),
        text.path() + "/quills.asc.qc-new"}) {
    EXPECT_NE(run.out.find("\r\nRemoved " + path +
                           ", left behind by an earlier run that was stopped.\r\n"),
              std::string::npos)
        << run.out;
  }
  for (const std::string& name : dir.List()) EXPECT_EQ(name.find(".qc-"), std::string::npos) << name;
  for (const std::string& name : text.List()) EXPECT_EQ(name.find(".qc-"), std::string::npos) << name;
  EXPECT_EQ(dir.Read("USERS.BBS").size(), 5u * 158);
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

}  // namespace
}  // namespace test
}  // namespace qc
