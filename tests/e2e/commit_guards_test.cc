// What the run guarantees about the files it creates and the directories it
// holds, seen through the tests' fault file system: both directory locks are
// held, exclusively, through the whole commit; a staged name that appears
// just before the run creates it is never written through; each new file is
// asked for the owner and group of the file it stands for, whoever runs the
// tests.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/screen.h"
#include "report/ratio_log.h"
#include "run/run.h"
#include "support/bbs_dir.h"
#include "support/dir_state.h"
#include "userbase/file_names.h"

namespace qc {
namespace test {
namespace {

const std::string::size_type npos = std::string::npos;

// A BBS after last night's run whose bulletins are in `text` (CONFIG.RA's
// text path, absolute).
void MakeBbs(const BbsDir& dir, const BbsDir& text) {
  WriteUserBase(dir, NumberedUsers("Guarded", 6, 11));  // Kil5 deletes two
  dir.Write("CONFIG.RA", MakeConfig(text.path() + "/"));
  for (const char* bak : kBakNames) dir.Write(bak, "last night's backup");
  dir.Write("RATIO.LOG", "yesterday's log");
  text.Write("quills.asc", "yesterday's plain bulletin");
}

// Whether another open of `dir` could take even a shared lock on it now.
bool SharedLockFree(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool free = flock(fd, LOCK_SH | LOCK_NB) == 0;
  close(fd);
  return free;
}

TEST(CommitGuards, BothDirectoryLocksAreHeldExclusivelyThroughTheCommit) {
  BbsDir dir, text;
  MakeBbs(dir, text);
  const std::string textDir = text.path();
  const RunResult run = RunInChild(dir, [&textDir](FaultFileSystem& fs) {
    // From the journal's rename into place to the last operation of the
    // commit, before each operation: could another run lock either
    // directory?
    bool placed = false;
    long probes = 0;
    std::string free;
    fs.OnOperation([&](const Operation& op) {
      if (op.after && op.ok && op.kind == OpKind::kRename && op.to == kJournalName) placed = true;
      if (!placed || op.after) return;
      ++probes;
      if (SharedLockFree(".")) free += " . before " + op.path;
      if (SharedLockFree(textDir)) free += " the bulletins' before " + op.path;
    });
    const int status = RunQuillcount({"Kil5", "Log"}, fs);
    StdoutWrite("[probes " + std::to_string(probes) + "][free" + free + "]");
    return status;
  });
  ASSERT_EQ(run.status, 0) << run.out;
  const size_t at = run.out.find("[probes ");
  ASSERT_NE(at, npos) << run.out;
  EXPECT_GT(std::stol(run.out.substr(at + 8)), 20) << run.out;
  EXPECT_NE(run.out.find("[free]"), npos) << "a lock was free during the commit: " << run.out;
}

// Another program (or a second run) makes the staged name between the
// removal of leftovers and the run's create: the run refuses it, and what
// is there is never opened, emptied or written.
TEST(CommitGuards, AStagedNameThatAppearsBeforeItsCreateIsNeverWrittenThrough) {
  for (const bool inText : {false, true}) {
    for (const bool symlinked : {false, true}) {
      BbsDir dir, text, outside;
      MakeBbs(dir, text);
      outside.Write("target", "someone else's file");
      const std::string staged =
          inText ? text.path() + "/quills.asc.qc-new" : std::string("USERS.BAK.qc-new");
      const std::string where = inText ? staged : dir.PathOf(staged);
      SCOPED_TRACE(staged + (symlinked ? ", a symbolic link" : ", a regular file"));
      const DirState before = StateOf(dir.path());
      const std::string target = outside.PathOf("target");
      const RunResult run = RunInChild(dir, [&](FaultFileSystem& fs) {
        fs.OnOperation([&](const Operation& op) {
          if (op.after || op.kind != OpKind::kOpen || op.path != staged) return;
          if (symlinked) {
            if (symlink(target.c_str(), where.c_str()) != 0) _exit(120);
          } else {
            const int fd = open(where.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0 || write(fd, "planted", 7) != 7 || close(fd) != 0) _exit(121);
          }
        });
        return RunQuillcount({"Kil5", "Log"}, fs);
      });
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_NE(run.out.find("Unable to create " + staged + ": File exists"), npos) << run.out;
      EXPECT_EQ(outside.Read("target"), "someone else's file");
      struct stat st;
      ASSERT_EQ(lstat(where.c_str(), &st), 0) << "what was planted is left as it is";
      if (symlinked) {
        EXPECT_TRUE(S_ISLNK(st.st_mode));
      } else {
        EXPECT_EQ(inText ? text.Read("quills.asc.qc-new") : dir.Read(staged), "planted");
      }
      DirState after = StateOf(dir.path());
      if (!inText) after.erase(staged);
      ExpectSameState(before, after);
    }
  }
}

// The owners are made to look like other users' (the tests need not run as
// root for that): each staged file is asked for the owner, group and mode of
// the file it stands for, a new bulletin for the owner and group of
// USERS.BBS (the BBS's, not root's) and the usual mode.
TEST(CommitGuards, EachNewFileIsAskedForTheOwnerOfTheFileItStandsFor) {
  BbsDir dir, text;
  MakeBbs(dir, text);
  for (const char* live : kUserBaseNames) ASSERT_EQ(chmod(dir.PathOf(live).c_str(), 0640), 0);
  ASSERT_EQ(chmod(text.PathOf("quills.asc").c_str(), 0604), 0);
  ASSERT_EQ(chmod(dir.PathOf("RATIO.LOG").c_str(), 0600), 0);
  const std::string plain = text.path() + "/quills.asc";
  const RunResult run = RunInChild(dir, [&plain](FaultFileSystem& fs) {
    for (const char* live : {kUsersName, kLastReadName, kUsersExtName}) {
      fs.PretendOwner(live, 1234, 5678);
    }
    fs.PretendOwner(plain, 4321, 8765);
    fs.PretendOwner(kRatioLogName, 1111, 2222);
    const int status = RunQuillcount({"Kil5", "Log"}, fs);
    for (const FaultFileSystem::OwnerAsked& asked : fs.ownersAsked()) {
      StdoutWrite("[owner " + asked.path + " " + std::to_string(asked.owner) + ":" +
                  std::to_string(asked.group) + " " + std::to_string(asked.mode & 07777) + "]");
    }
    return status;
  });
  ASSERT_EQ(run.status, 0) << run.out;
  const mode_t mask = umask(022);
  umask(mask);
  const std::string me = std::to_string(getuid()) + ":" + std::to_string(getgid());
  const std::string newBulletin = "[owner " + text.path() + "/quills.ans.qc-new ";
  std::vector<std::string> expected = {
      "[owner USERS.BAK.qc-new 1234:5678 " + std::to_string(0640) + "]",
      "[owner LASTREAD.BAK.qc-new 1234:5678 " + std::to_string(0640) + "]",
      "[owner USERSXI.BAK.qc-new 1234:5678 " + std::to_string(0640) + "]",
      "[owner " + plain + ".qc-new 4321:8765 " + std::to_string(0604) + "]",
      newBulletin + "1234:5678 " + std::to_string(0666 & ~mask) + "]",
      "[owner RATIO.LOG.qc-new 1111:2222 " + std::to_string(0600) + "]",
      "[owner QCNIGHT.TXT.qc-new 1234:5678 " + std::to_string(0666 & ~mask) + "]",
      // The journal: USERS.BBS's owner and group, read and written by them alone.
      "[owner quillcount.journal.qc-new 1234:5678 " + std::to_string(0600) + "]",
  };
  // Where the run cannot give them USERS.BBS's owner, the new bulletin and
  // the first night's record keep their own.
  if (geteuid() != 0) {
    expected.push_back("[owner QCNIGHT.TXT.qc-new " + me + " " + std::to_string(0666 & ~mask) + "]");
    expected.insert(expected.begin() + 5, newBulletin + me + " " + std::to_string(0666 & ~mask) + "]");
  }
  std::string asked;
  for (size_t at = run.out.find("[owner "); at != npos; at = run.out.find("[owner ", at + 1)) {
    asked += run.out.substr(at, run.out.find(']', at) + 1 - at) + "\n";
  }
  std::string want;
  for (const std::string& line : expected) want += line + "\n";
  EXPECT_EQ(asked, want);
  // The modes are on the disk too.
  struct stat st;
  ASSERT_EQ(stat(dir.PathOf("USERS.BAK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(text.PathOf("quills.asc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

}  // namespace
}  // namespace test
}  // namespace qc
