// Making and removing directories: the machine's calls, the dry run's
// pretending of them, and the power-cut model's account of them.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "platform/pretend_file_system.h"
#include "support/bbs_dir.h"
#include "support/fault_file_system.h"

namespace qc {
namespace {

bool IsDir(FileSystem& fs, const std::string& path) {
  FileStamp stamp;
  bool exists = false;
  return fs.LookAtName(path, stamp, exists).ok() && exists && IsDirectory(stamp);
}

TEST(DirectoryCalls, MakeRefusesAnyNameThereAndRemoveTakesOnlyAnEmptyDirectory) {
  test::BbsDir dir;
  PosixFileSystem fs;
  dir.Write("file", "x");
  dir.MakeSubdir("full");
  dir.Write("full/inside", "y");
  ASSERT_EQ(symlink("full", dir.PathOf("link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dir.PathOf("dangling").c_str()), 0);

  EXPECT_TRUE(fs.MakeDirectory(dir.PathOf("new"), 0700).ok());
  EXPECT_TRUE(IsDir(fs, dir.PathOf("new")));
  for (const char* taken : {"new", "file", "link", "dangling"}) {
    EXPECT_EQ(fs.MakeDirectory(dir.PathOf(taken), 0700).error, EEXIST) << taken;
  }
  EXPECT_EQ(fs.RemoveDirectory(dir.PathOf("full")).error, ENOTEMPTY);
  EXPECT_EQ(fs.RemoveDirectory(dir.PathOf("link")).error, ENOTDIR);
  EXPECT_EQ(fs.RemoveDirectory(dir.PathOf("file")).error, ENOTDIR);
  EXPECT_EQ(fs.RemoveDirectory(dir.PathOf("absent")).error, ENOENT);
  EXPECT_TRUE(fs.RemoveDirectory(dir.PathOf("new")).ok());
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"dangling", "file", "full", "link"}));
  EXPECT_EQ(dir.Read("full/inside"), "y");
}

// A dry run completing a journal of a keeping night: the directories it
// makes, the names it moves into them and with them, and the ones it
// removes are all seen as the real run would leave them; nothing changes.
TEST(DirectoryCalls, TheDryRunPretendsThemAndANamesDirectoryGoesWithIt) {
  test::BbsDir dir;
  dir.Write("USERS.BAK", "old");
  dir.MakeSubdir("KEPT");
  dir.MakeSubdir("KEPT/OLD");
  dir.Write("KEPT/OLD/USERS.BAK", "older");
  PosixFileSystem posix;
  PretendFileSystem fs(posix);
  const std::string kept = dir.PathOf("KEPT");
  ASSERT_TRUE(fs.MakeDirectory(kept + "/NEW.qc-new", 0700).ok());
  EXPECT_TRUE(IsDir(fs, kept + "/NEW.qc-new"));
  EXPECT_EQ(fs.MakeDirectory(kept + "/NEW.qc-new", 0700).error, EEXIST);
  ASSERT_TRUE(fs.RenameNoReplace(dir.PathOf("USERS.BAK"), kept + "/NEW.qc-new/USERS.BAK").ok());
  EXPECT_EQ(fs.RemoveDirectory(kept + "/NEW.qc-new").error, ENOTEMPTY);
  ASSERT_TRUE(fs.RenameNoReplace(kept + "/NEW.qc-new", kept + "/NEW").ok());
  EXPECT_FALSE(fs.PathExists(kept + "/NEW.qc-new/USERS.BAK"));
  std::string bytes;
  ASSERT_TRUE(fs.ReadSmallFile(kept + "/NEW/USERS.BAK", 100, bytes).ok());
  EXPECT_EQ(bytes, "old");

  // A real directory renamed, emptied and removed.
  ASSERT_TRUE(fs.RenameNoReplace(kept + "/OLD", kept + "/OLD.qc-old").ok());
  ASSERT_TRUE(fs.ReadSmallFile(kept + "/OLD.qc-old/USERS.BAK", 100, bytes).ok());
  EXPECT_EQ(bytes, "older");
  EXPECT_EQ(fs.RemoveDirectory(kept + "/OLD.qc-old").error, ENOTEMPTY);
  ASSERT_TRUE(fs.RemoveName(kept + "/OLD.qc-old/USERS.BAK").ok());
  EXPECT_TRUE(fs.RemoveDirectory(kept + "/OLD.qc-old").ok());
  EXPECT_FALSE(fs.PathExists(kept + "/OLD.qc-old"));
  EXPECT_FALSE(fs.PathExists(kept + "/OLD"));

  EXPECT_EQ(dir.List(), (std::vector<std::string>{"KEPT", "USERS.BAK"}));
  EXPECT_EQ(dir.Read("KEPT/OLD/USERS.BAK"), "older");
  EXPECT_FALSE(dir.Exists("KEPT/NEW"));
}

TEST(DirectoryCalls, TheDryRunRefusesADirectoryTheRealRunCouldNotMake) {
  test::BbsDir dir;
  dir.MakeSubdir("KEPT");
  PosixFileSystem posix;
  PretendFileSystem fs(posix);
  EXPECT_EQ(fs.MakeDirectory(dir.PathOf("absent/NEW"), 0700).error, ENOENT);
  ASSERT_TRUE(fs.RemoveDirectory(dir.PathOf("KEPT")).ok());
  EXPECT_EQ(fs.MakeDirectory(dir.PathOf("KEPT/NEW"), 0700).error, ENOENT) << "its parent is removed";
  EXPECT_TRUE(dir.Exists("KEPT"));
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  ASSERT_EQ(chmod(dir.PathOf("KEPT").c_str(), 0500), 0);
  PretendFileSystem again(posix);
  EXPECT_EQ(again.MakeDirectory(dir.PathOf("KEPT/NEW"), 0700).error, EACCES);
  ASSERT_EQ(chmod(dir.PathOf("KEPT").c_str(), 0700), 0);
}

// A directory made or removed holds once its parent is synced; a name
// renamed into another directory once both are.
TEST(PowerCutModel, DirectoriesMadeRemovedAndRenamedIntoHoldOnceTheirDirectoriesAreSynced) {
  struct Case {
    const char* what;
    bool syncParent;
    bool syncInner;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"nothing synced", false, false, {"GONE", "GONE/X", "MOVED"}},
      // The removal of GONE holds, and with it that of its name: the move
      // into NEW does not.
      {"the parent only", true, false, {"MOVED", "NEW"}},
      {"the inner directories only", false, true, {"GONE", "MOVED"}},
      {"both", true, true, {"NEW", "NEW/MOVED"}},
  };
  for (const Case& c : cases) {
    test::BbsDir dir;
    dir.Write("MOVED", "m");
    dir.MakeSubdir("GONE");
    dir.Write("GONE/X", "x");
    PosixFileSystem posix;
    FaultFileSystem fs(posix);
    fs.ModelPowerCut();
    ASSERT_TRUE(fs.MakeDirectory(dir.PathOf("NEW"), 0700).ok());
    ASSERT_TRUE(fs.RenameNoReplace(dir.PathOf("MOVED"), dir.PathOf("NEW/MOVED")).ok());
    ASSERT_TRUE(fs.RemoveName(dir.PathOf("GONE/X")).ok());
    if (c.syncInner) {
      ASSERT_TRUE(fs.SyncDirectory(dir.PathOf("GONE")).ok());
    }
    ASSERT_TRUE(fs.RemoveDirectory(dir.PathOf("GONE")).ok());
    if (c.syncInner) {
      ASSERT_TRUE(fs.SyncDirectory(dir.PathOf("NEW")).ok());
    }
    if (c.syncParent) {
      ASSERT_TRUE(fs.SyncDirectory(dir.path()).ok());
    }
    fs.CutPower();
    std::vector<std::string> names;
    for (const std::string& name : dir.List()) {
      names.push_back(name);
      if (name == "NEW" || name == "GONE") {
        std::vector<std::string> inside;
        ASSERT_TRUE(posix.ListNames(dir.PathOf(name), inside).ok());
        for (const std::string& in : inside) names.push_back(name + "/" + in);
      }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.after) << c.what;
  }
}

// A name moved into a directory that is renamed after: should the move be
// lost and the rename kept, the name goes back out of the directory under
// the name the directory has now.
TEST(PowerCutModel, ANameMovedIntoADirectoryRenamedSinceComesBackOutOfIt) {
  test::BbsDir dir;
  dir.Write("MOVED", "m");
  PosixFileSystem posix;
  FaultFileSystem fs(posix);
  fs.ModelPowerCut();
  ASSERT_TRUE(fs.MakeDirectory(dir.PathOf("NEW"), 0700).ok());
  ASSERT_TRUE(fs.SyncDirectory(dir.path()).ok());
  ASSERT_TRUE(fs.RenameNoReplace(dir.PathOf("MOVED"), dir.PathOf("NEW/MOVED")).ok());
  ASSERT_TRUE(fs.RenameNoReplace(dir.PathOf("NEW"), dir.PathOf("PLACED")).ok());
  ASSERT_TRUE(fs.SyncDirectory(dir.path()).ok());  // not NEW itself
  fs.CutPower();
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"MOVED", "PLACED"}));
  EXPECT_EQ(dir.Read("MOVED"), "m");
  std::vector<std::string> inside;
  ASSERT_TRUE(posix.ListNames(dir.PathOf("PLACED"), inside).ok());
  EXPECT_TRUE(inside.empty());
}

}  // namespace
}  // namespace qc
