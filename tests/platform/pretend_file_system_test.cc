// The dry run's file system: every change it pretends is first asked of the
// real one, so that a step the real run could not take fails here too, and
// what it would write counts against the room of the disk.
#include "platform/pretend_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/file_system_wrapper.h"
#include "platform/posix_file_system.h"
#include "support/bbs_dir.h"
#include "support/lock_holder.h"

namespace qc {
namespace {

// The machine's file system, but with the answers a test sets: the room of
// the disk, names that cannot be replaced, a directory that cannot be
// written, other holders of the lock.
class Answering : public FileSystemWrapper {
 public:
  explicit Answering(FileSystem& real) : FileSystemWrapper(real) {}
  Status RoomIn(const std::string&, FreeRoom& room) override {
    room = freeRoom;
    return Status();
  }
  Status CanReplace(const std::string& path) override {
    return flagged.count(path) ? Status{EPERM} : Status();
  }
  Status CanCreateIn(const std::string& dir) override {
    return readOnly ? Status{EROFS} : FileSystemWrapper::CanCreateIn(dir);
  }
  Status HeldByAnotherProgram(const std::string&, bool& held) override {
    held = otherHolder;
    return Status();
  }

  FreeRoom freeRoom;
  std::set<std::string> flagged;
  bool readOnly = false;
  bool otherHolder = false;
};

TEST(PretendFileSystem, WhatItWouldWriteAndReserveCountsAgainstTheRoomOfTheDisk) {
  test::BbsDir dir;
  PosixFileSystem posix;
  Answering real(posix);
  real.freeRoom.bytes = 10 * 4096;
  real.freeRoom.block = 4096;
  PretendFileSystem fs(real);
  File first, second;
  ASSERT_TRUE(CreateNewFile(fs, first, dir.PathOf("a"), FileMode::kWriteBinary).ok());
  ASSERT_TRUE(CreateNewFile(fs, second, dir.PathOf("b"), FileMode::kWriteBinary).ok());
  // Six blocks reserved, of which three are then written: still six.
  ReserveSpace(first, 6 * 4096);
  EXPECT_FALSE(first.failed());
  const std::string block(4096, 'x');
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteBytes(first, block.data(), block.size()).ok());
  ASSERT_TRUE(FlushFile(first).ok());
  // Five more do not fit beside them; as the real reservation, it fails the
  // file as a write would.
  ReserveSpace(second, 5 * 4096);
  EXPECT_TRUE(second.failed());
  EXPECT_EQ(CloseFile(second).error, ENOSPC);
  // What the first reserved and did not write, and the four blocks left,
  // take four more written blocks, and no fifth.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(WriteBytes(first, block.data(), block.size()).ok());
  EXPECT_TRUE(FlushFile(first).ok());
  ASSERT_TRUE(WriteBytes(first, block.data(), block.size()).ok());
  EXPECT_EQ(CloseFile(first).error, ENOSPC);
  EXPECT_EQ(dir.List(), std::vector<std::string>{}) << "nothing reached the disk";
}

TEST(PretendFileSystem, AChangeTheRealFileSystemWouldRefuseIsRefusedAndLeavesTheViewAsItWas) {
  test::BbsDir dir;
  dir.Write("a", "A");
  dir.Write("b", "B");
  PosixFileSystem posix;
  Answering real(posix);
  PretendFileSystem fs(real);
  const std::string a = dir.PathOf("a"), b = dir.PathOf("b"), c = dir.PathOf("c");
  real.flagged = {b};
  EXPECT_EQ(fs.RenameReplacing(a, b).error, EPERM) << "an immutable name is not replaced";
  EXPECT_EQ(fs.RemoveName(b).error, EPERM);
  EXPECT_EQ(fs.RenameNoReplace(b, c).error, EPERM) << "nor renamed";
  real.flagged.clear();
  real.readOnly = true;
  EXPECT_EQ(fs.RenameNoReplace(a, c).error, EROFS);
  EXPECT_EQ(fs.RemoveName(a).error, EROFS);
  std::unique_ptr<FileHandle> file;
  EXPECT_EQ(fs.CreateExclusive(c, file).error, EROFS);
  real.readOnly = false;
  EXPECT_TRUE(fs.PathExists(a));
  EXPECT_TRUE(fs.PathExists(b));
  EXPECT_FALSE(fs.PathExists(c));
  // Asked again once the way is clear, the same steps are taken.
  ASSERT_TRUE(fs.RenameNoReplace(a, c).ok());
  EXPECT_FALSE(fs.PathExists(a));
  EXPECT_TRUE(dir.Exists("a")) << "in its view only";
}

// What holds a lock the Answering file system hands out.
class FakeLock final : public LockHandle {};

// The lock as other processes hold it, told to the Answering file system:
// nobody, shared holders (dry runs, or another program), or an exclusive
// holder (a real run).
class Locking : public Answering {
 public:
  using Answering::Answering;
  Status LockDirectory(DirectoryLock& lock, const std::string&, bool exclusive) override {
    lock.Release();
    asked.push_back(exclusive);
    if (exclusiveHolder || (exclusive && sharedHolders)) return Status{EWOULDBLOCK};
    lock = DirectoryLock(std::make_unique<FakeLock>());
    heldExclusive = exclusive;
    return Status();
  }
  bool exclusiveHolder = false;
  bool sharedHolders = false;
  bool heldExclusive = false;
  std::vector<bool> asked;  // exclusive or not, each time
};

TEST(PretendFileSystem, HoldsTheLockSharedWhereTheRealRunCouldHaveItExclusive) {
  struct Case {
    const char* label;
    bool exclusiveHolder, sharedHolders, anotherProgram;
    bool got;
  };
  const Case cases[] = {
      {"nobody holds it", false, false, false, true},
      {"other dry runs hold it shared", false, true, false, true},
      {"another program holds it shared (flock -s)", false, true, true, false},
      {"a real run holds it", true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PosixFileSystem posix;
    Locking real(posix);
    real.exclusiveHolder = c.exclusiveHolder;
    real.sharedHolders = c.sharedHolders;
    real.otherHolder = c.anotherProgram;
    PretendFileSystem fs(real);
    DirectoryLock lock;
    const Status locked = fs.LockDirectory(lock, ".", true);
    EXPECT_EQ(locked.ok(), c.got);
    EXPECT_EQ(lock.held(), c.got);
    if (c.got) {
      EXPECT_FALSE(real.heldExclusive) << "held shared, so that dry runs read side by side";
    } else {
      EXPECT_EQ(locked.error, EWOULDBLOCK);
    }
    ASSERT_FALSE(real.asked.empty());
    EXPECT_TRUE(real.asked[0]) << "the real run's lock is tried first";
  }
}

// Whether another program holds a lock is told apart from runs of this
// program (here: the test binary) by the program each holder runs.
TEST(PosixFileSystem, TellsAnotherProgramsLockFromOneOfThisProgram) {
  test::BbsDir dir;
  PosixFileSystem fs;
  bool held = true;
  ASSERT_TRUE(fs.HeldByAnotherProgram(dir.path(), held).ok());
  EXPECT_FALSE(held) << "nobody holds it";
  {
    test::LockHolder ours(dir.path(), 60, true);
    ASSERT_TRUE(fs.HeldByAnotherProgram(dir.path(), held).ok());
    EXPECT_FALSE(held) << "a holder running this program";
  }
  // flock(1) holding it shared, as a backup job does; it says when it holds.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setpgid(0, 0);  // flock and the command it runs go together
    dup2(ready[1], 1);
    close(ready[0]);
    execlp("flock", "flock", "-s", dir.path().c_str(), "sh", "-c", "echo held; exec sleep 60",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  char line[8] = {};
  const bool started = read(ready[0], line, sizeof line) > 0;
  close(ready[0]);
  if (started) {
    ASSERT_TRUE(fs.HeldByAnotherProgram(dir.path(), held).ok());
    EXPECT_TRUE(held) << "flock -s is another program";
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  if (!started) GTEST_SKIP() << "flock(1) is not installed";
}

TEST(PosixFileSystem, AnImmutableOrAppendOnlyNameOrDirectoryCannotBeReplaced) {
  test::BbsDir dir;
  dir.Write("f", "F");
  dir.MakeSubdir("d");
  dir.Write("d/g", "G");
  PosixFileSystem fs;
  EXPECT_TRUE(fs.CanReplace(dir.PathOf("f")).ok());
  EXPECT_TRUE(fs.CanReplace(dir.PathOf("missing")).ok());
  struct Flag {
    std::string path;
    const char* flag;
    std::string asked;
  };
  const Flag flags[] = {{dir.PathOf("f"), "+i", dir.PathOf("f")},
                        {dir.PathOf("f"), "+a", dir.PathOf("f")},
                        {dir.PathOf("d"), "+i", dir.PathOf("d/g")},
                        {dir.PathOf("d"), "+a", dir.PathOf("d/g")}};
  for (const Flag& f : flags) {
    SCOPED_TRACE(f.path + " " + f.flag);
    if (std::system(("chattr " + std::string(f.flag) + " '" + f.path + "' 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "chattr is not to be had here";
    }
    EXPECT_EQ(fs.CanReplace(f.asked).error, EPERM);
    static_cast<void>(std::system(("chattr -i -a '" + f.path + "'").c_str()));
    EXPECT_TRUE(fs.CanReplace(f.asked).ok());
  }
}

}  // namespace
}  // namespace qc
