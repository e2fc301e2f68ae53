// A staged file answers for its name until it is handed to the commit: a
// run that stops leaves none behind, and one handed over stays for the
// commit to put in place.
#include "userbase/staged_file.h"

#include <errno.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "platform/posix_file_system.h"
#include "support/guards.h"

namespace qc {
namespace test {
namespace {

PosixFileSystem fs;  // the staged names are looked at on the disk

TEST(StagedFile, RemovesItsNameUnlessHandedOver) {
  BbsDir dir;
  ScopedWorkingDirectory in(dir.path());
  {
    StagedFile dropped;
    ASSERT_TRUE(dropped.Create(fs, "USERS.BAK", FileMode::kWriteBinary).ok());
    EXPECT_TRUE(dir.Exists("USERS.BAK.qc-new"));
    StagedFile kept;
    ASSERT_TRUE(kept.Create(fs, "LASTREAD.BAK", FileMode::kWriteBinary).ok());
    ASSERT_TRUE(WriteText(kept.file(), "records").ok());
    ASSERT_TRUE(kept.Finish().ok());
    EXPECT_EQ(kept.HandOver(), "LASTREAD.BAK.qc-new");
    EXPECT_EQ(kept.HandOver(), "") << "handed over once";
  }
  EXPECT_FALSE(dir.Exists("USERS.BAK.qc-new")) << "a staged file not handed over is removed";
  EXPECT_EQ(dir.Read("LASTREAD.BAK.qc-new"), "records");
  EXPECT_FALSE(dir.Exists("USERS.BAK"));
  EXPECT_FALSE(dir.Exists("LASTREAD.BAK"));
}

TEST(StagedFile, RefusesADirectoryAndNeverOpensThroughAnExistingName) {
  BbsDir dir;
  ScopedWorkingDirectory in(dir.path());
  dir.MakeSubdir("quills.asc");
  dir.Write("RATIO.LOG.qc-new", "someone else's");
  StagedFile onDirectory, onName;
  EXPECT_EQ(onDirectory.Create(fs, "quills.asc", FileMode::kWriteText).error, EISDIR);
  EXPECT_FALSE(dir.Exists("quills.asc.qc-new"));
  EXPECT_EQ(onName.Create(fs, "RATIO.LOG", FileMode::kWriteText).error, EEXIST);
  onName.Discard();
  EXPECT_EQ(dir.Read("RATIO.LOG.qc-new"), "someone else's") << "a name it did not create stays";
}

// Moved, a staged file takes its name and its open file along: the name is
// removed once, by whoever holds it last, and the one it left behind
// answers for nothing.
TEST(StagedFile, MovesWithItsNameAndItsFile) {
  BbsDir dir;
  ScopedWorkingDirectory in(dir.path());
  StagedFile moved;
  {
    StagedFile made;
    ASSERT_TRUE(made.Create(fs, "USERSXI.BAK", FileMode::kWriteBinary).ok());
    ASSERT_TRUE(WriteText(made.file(), "extended").ok());
    moved = std::move(made);
    made.Discard();  // it holds nothing now
    EXPECT_TRUE(dir.Exists("USERSXI.BAK.qc-new")) << "the name went with the move";
  }
  EXPECT_TRUE(dir.Exists("USERSXI.BAK.qc-new"));
  StagedFile last(std::move(moved));
  ASSERT_TRUE(last.Finish().ok()) << "the open file went with the moves";
  EXPECT_EQ(dir.Read("USERSXI.BAK.qc-new"), "extended");
  last.Discard();
  EXPECT_FALSE(dir.Exists("USERSXI.BAK.qc-new"));
}

}  // namespace
}  // namespace test
}  // namespace qc
