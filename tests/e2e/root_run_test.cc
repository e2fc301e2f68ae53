// The built binary started as root on a BBS directory owned by another
// user: the run does its work as that user, so every file it leaves is the
// user's, a root run cut short is completed by the next night run as that
// user, a text path in CONFIG.RA cannot make it write where that user
// cannot, and a call of the switch that fails stops the run before anything
// is opened for writing.
#include <grp.h>
#include <pwd.h>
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

// The tests' other user (RunBinaryAsOtherUser): no passwd entry.
constexpr uid_t kBbsUser = 1234;
// A supplementary group the root process is given, which the run must drop.
constexpr gid_t kRootsGroup = 4321;

std::vector<std::string> Users() { return NumberedUsers("Night", 9, 5); }  // Kil5 deletes three

// A BBS whose directory and every file in it are owner:group's.
void MakeBbsOf(const BbsDir& dir, uid_t owner, gid_t group) {
  WriteUserBase(dir, Users());
  ASSERT_EQ(chown(dir.path().c_str(), owner, group), 0);
  for (const std::string& name : dir.List()) {
    ASSERT_EQ(chown(dir.PathOf(name).c_str(), owner, group), 0) << name;
  }
}

void ExpectAllOwnedBy(const std::string& dir, uid_t owner, gid_t group) {
  for (const auto& entry : StateOf(dir)) {
    EXPECT_EQ(entry.second.owner, owner) << entry.first;
    EXPECT_EQ(entry.second.group, group) << entry.first;
  }
}

// Owners to switch to: one with no passwd entry (the groups are the
// directory's alone), one with an entry whose group is not the directory's.
struct Owner {
  const char* label;
  uid_t uid;
  gid_t gid;
};
std::vector<Owner> Owners() {
  std::vector<Owner> owners = {{"no passwd entry", kBbsUser, kBbsUser}};
  const passwd* nobody = getpwnam("nobody");
  if (nobody != nullptr && nobody->pw_uid != 0) {
    owners.push_back({"nobody, another group", nobody->pw_uid, kBbsUser});
  }
  return owners;
}

// A dry run, a night, --restore and another night, each as the owner it
// became, whose groups must let it give every file its group: all go
// through, and every file stays the owner's.
TEST(RootRun, EveryFileANightLeavesIsTheDirectoryOwners) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  for (const Owner& owner : Owners()) {
    SCOPED_TRACE(owner.label);
    BbsDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeBbsOf(dir, owner.uid, owner.gid));
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"Kil5", "Log", "--dry-run"}, {"Kil5", "Log"}, {"--restore"},
          {"Kil5", "Log"}}) {
      SCOPED_TRACE(words.back());
      const RunResult run = RunBinary(dir, words);
      EXPECT_EQ(run.status, 0) << run.out;
      ExpectAllOwnedBy(dir.path(), owner.uid, owner.gid);
    }
    for (const char* made : {"USERS.BAK", "RATIO.LOG", "quills.asc", "quills.ans"}) {
      EXPECT_TRUE(dir.Exists(made)) << made;
    }
    EXPECT_EQ(dir.Read("USERS.BBS").size(), 6u * 158);
  }
}

// Killed from outside as the swap's fourth rename (USERS.BAK to USERS.BBS)
// starts, USERS.BBS under MAINT.TMP: what the root run left is the BBS user's, and that
// user's next night completes the swap.
TEST(RootRun, ACutShortRootRunIsCompletedByTheNextNightAsTheBbsUser) {
  if (!HaveProgram("strace")) GTEST_SKIP() << "needs strace";
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  BbsDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeBbsOf(dir, kBbsUser, kBbsUser));
  const std::string whyNot = WhyNoRunAsOtherUser(dir.path());
  if (!whyNot.empty()) GTEST_SKIP() << whyNot;
  const std::string liveBefore = dir.Read("USERS.BBS");

  const RunResult killed = RunUnderStrace(
      dir, {"-f", "-o", "/dev/null", "-e", "inject=renameat2:signal=SIGKILL:when=4"},
      {"Kil5", "Log"});
  ASSERT_NE(killed.status, 0) << killed.out;
  ASSERT_TRUE(dir.Exists("quillcount.journal"));
  ASSERT_TRUE(dir.Exists("MAINT.TMP"));
  ASSERT_FALSE(dir.Exists("USERS.BBS"));
  ExpectAllOwnedBy(dir.path(), kBbsUser, kBbsUser);

  const RunResult next = RunBinaryAsOtherUser(dir.path(), {"Kil5", "Log"});
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_FALSE(dir.Exists("quillcount.journal"));
  EXPECT_FALSE(dir.Exists("MAINT.TMP"));
  for (const std::string& name : dir.List()) EXPECT_EQ(name.find(".qc-"), std::string::npos) << name;
  EXPECT_EQ(dir.Read("USERS.BBS").size(), 6u * 158);
  ExpectAllOwnedBy(dir.path(), kBbsUser, kBbsUser);
}

// CONFIG.RA's text path leads out of the BBS directory into one of root's
// that a group of the root process may write: the run, the BBS user
// without root's groups, stops before anything changes, with the create's
// reason; the dry run says the same.
TEST(RootRun, ATextPathIntoARootOnlyDirectoryStopsBeforeAnythingChanges) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  BbsDir dir, outside;
  ASSERT_NO_FATAL_FAILURE(MakeBbsOf(dir, kBbsUser, kBbsUser));
  const std::string outsideName = outside.path().substr(outside.path().rfind('/') + 1);
  dir.Write("CONFIG.RA", MakeConfig("..\\" + outsideName + "\\"));
  ASSERT_EQ(chown(dir.PathOf("CONFIG.RA").c_str(), kBbsUser, kBbsUser), 0);
  ASSERT_EQ(chown(outside.path().c_str(), 0, kRootsGroup), 0);
  ASSERT_EQ(chmod(outside.path().c_str(), 0770), 0);
  AgeFiles(dir.path());
  const DirState before = StateOf(dir.path());
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry ? "dry run" : "real run");
    const RunResult run = RunBinaryIn(
        dir.path(), dry ? std::vector<std::string>{"Kil5", "Log", "--dry-run"}
                        : std::vector<std::string>{"Kil5", "Log"},
        [] {
          if (setgroups(1, &kRootsGroup) != 0) _exit(120);
        });
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("\r\nUnable to create ../" + outsideName +
                           "/quills.asc.qc-new: Permission denied"),
              std::string::npos)
        << run.out;
    ExpectSameState(before, StateOf(dir.path()));
    EXPECT_EQ(outside.List(), std::vector<std::string>());
  }
}

// The directory is the BBS user's, but a file the run must give its owner
// is another's: the run, that user now, cannot. It stops with nothing
// changed and says whose the file is, whose the run became, and how to go
// on; the chown it gives is enough for the next root run.
TEST(RootRun, AFileOfAnotherOwnerStopsTheRunWithTheChownThatLetsItGoOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string bbsUser = std::to_string(kBbsUser) + ":" + std::to_string(kBbsUser);
  for (const bool bulletin : {false, true}) {
    SCOPED_TRACE(bulletin ? "a bulletin of another owner" : "the user base of another owner");
    BbsDir dir, text;
    ASSERT_NO_FATAL_FAILURE(MakeBbsOf(dir, kBbsUser, kBbsUser));
    ASSERT_NO_FATAL_FAILURE(MakeBbsOf(text, kBbsUser, kBbsUser));
    std::string file = "USERS.BBS", files = "USERS.BBS LASTREAD.BBS USERSXI.BBS", unable;
    if (bulletin) {
      dir.Write("CONFIG.RA", MakeConfig(text.path() + "/"));
      ASSERT_EQ(chown(dir.PathOf("CONFIG.RA").c_str(), kBbsUser, kBbsUser), 0);
      text.Write("quills.asc", "last night's bulletin");
      ASSERT_EQ(chown(text.PathOf("quills.asc").c_str(), 4321, 8765), 0);
      file = files = text.PathOf("quills.asc");
      unable = "Unable to give " + file + " the owner and group of the " + file + " it replaces";
    } else {
      for (const char* live : {"USERS.BBS", "LASTREAD.BBS", "USERSXI.BBS"}) {
        ASSERT_EQ(chown(dir.PathOf(live).c_str(), 4321, 8765), 0) << live;
      }
      unable = "Unable to give USERS.BAK the owner and group of USERS.BBS";
    }
    AgeFiles(dir.path());
    AgeFiles(text.path());
    const DirState before = StateOf(dir.path());
    const DirState textBefore = StateOf(text.path());
    const RunResult stopped = RunBinary(dir, {"Kil5", "Log"});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.out,
              kBanner + "\r\n" + unable + " (4321:8765): Operation not permitted\r\n" + file +
                  " belongs to 4321:8765, but the BBS directory to " + bbsUser +
                  ". Started as root,\r\nquillcount became the directory's owner, who cannot give a "
                  "file to another user\r\nor to a group not its own. Give the file" + (bulletin ? "" : "s") +
                  " to the directory's owner and run again:\r\n  chown " + bbsUser + " " + files +
                  "\r\nor run quillcount as uid 4321 instead of root, if that user may write the "
                  "directory.\r\nNothing was changed.\r\n");
    EXPECT_NE(stopped.err.find("quillcount: stopped: unable to keep the owner of "), std::string::npos)
        << stopped.err;
    ExpectSameState(before, StateOf(dir.path()));
    ExpectSameState(textBefore, StateOf(text.path()));

    // As the message says to.
    const size_t chown = stopped.out.find("\r\n  chown ");
    ASSERT_NE(chown, std::string::npos);
    const std::string command = stopped.out.substr(chown + 4, stopped.out.find('\r', chown + 4) - chown - 4);
    ASSERT_EQ(RunProgram({"sh", "-c", "cd '" + dir.path() + "' && " + command}).status, 0) << command;
    const RunResult next = RunBinary(dir, {"Kil5", "Log"});
    EXPECT_EQ(next.status, 0) << next.out;
    ExpectAllOwnedBy(dir.path(), kBbsUser, kBbsUser);
    ExpectAllOwnedBy(text.path(), kBbsUser, kBbsUser);
  }
}

// From outside, strace fails each call of the switch in turn (and makes
// the check that root is given up find it is not): the run and the dry run
// stop with the call named, status 1, nothing changed.
TEST(RootRun, EachFailedCallOfTheSwitchStopsTheRunBeforeAnythingChanges) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  if (!HaveProgram("strace")) GTEST_SKIP() << "needs strace";
  struct Case {
    const char* inject;
    bool withPasswdEntry;  // the directory is nobody's, not kBbsUser's
    std::string unable;    // the message's line saying why
    std::string cause;     // the outcome line's
  };
  const passwd* nobody = getpwnam("nobody");
  const uid_t nobodyUid = nobody ? nobody->pw_uid : 0;
  const std::string id = std::to_string(kBbsUser);
  const Case cases[] = {
      {"setgroups:error=EPERM", false,
       "Unable to setgroups(1, [" + id + "]): Operation not permitted", "setgroups(1, [" + id + "])"},
      {"setgroups:error=EPERM", true,
       "Unable to initgroups(nobody, " + id + "): Operation not permitted",
       "initgroups(nobody, " + id + ")"},
      {"setgid:error=EPERM", false, "Unable to setgid(" + id + "): Operation not permitted",
       "setgid(" + id + ")"},
      {"setuid:error=EPERM", false, "Unable to setuid(" + id + "): Operation not permitted",
       "setuid(" + id + ")"},
      {"setuid:retval=0:when=2", false,
       "setuid(0) succeeded after the switch: root was not given up.", "give up root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inject + std::string(c.withPasswdEntry ? ", nobody's" : ""));
    if (c.withPasswdEntry && (nobody == nullptr || nobodyUid == 0)) continue;
    const uid_t uid = c.withPasswdEntry ? nobodyUid : kBbsUser;
    BbsDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeBbsOf(dir, uid, kBbsUser));
    AgeFiles(dir.path());
    const DirState before = StateOf(dir.path());
    for (const bool dry : {true, false}) {
      SCOPED_TRACE(dry ? "dry run" : "real run");
      const RunResult run = RunUnderStrace(
          dir, {"-f", "-o", "/dev/null", "-e", std::string("inject=") + c.inject},
          dry ? std::vector<std::string>{"Kil5", "Log", "--dry-run"}
              : std::vector<std::string>{"Kil5", "Log"});
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_EQ(run.out, kBanner +
                             "\r\nStarted as root, quillcount works as the owner of the BBS "
                             "directory\r\n" +
                             dir.path() + " (uid " + std::to_string(uid) + ", gid " + id +
                             ") and could not become that user:\r\n" + c.unable +
                             "\r\nNothing was opened or changed.\r\n");
      const std::string outcome = std::string("quillcount: ") + (dry ? "dry run: " : "") +
                                  "stopped: unable to " + c.cause + " (status 1)\n";
      EXPECT_NE(run.err.find(outcome), std::string::npos) << run.err;
      ExpectSameState(before, StateOf(dir.path()));
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
