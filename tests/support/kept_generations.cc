/*
 * Builds directories that hold several nights of backups by running the program itself and moving
 * each finished night's backup aside, and makes copies of such a directory for tests that change
 * it. A run and the moving of its backup take turns, so each backup is out of the way before the
 * next night makes another. One layout per process is shared and stays as laid out as long as
 * tests work on copies. Two states taken with RoundTripState can be compared directly, since what
 * a round trip may change is zeroed in both.
 */
#include "support/kept_generations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "support/sample_bbs.h"
#include "userbase/generations.h"
#include "userbase/night_facts.h"

namespace qc {
namespace test {

const std::vector<std::string> kKeepingRules = {"Ram3", "Llow10", "Lnor20", "Del30", "Kil5", "Log"};

std::string KeepBackupGeneration(const BbsDir& dir) {
  NightFacts facts;
  EXPECT_TRUE(ParseNightFacts(dir.Read(kNightRecordName), facts));
  std::vector<std::string> taken;
  const std::string kept = dir.PathOf(kKeptGenerationsDir);
  // Before the first keep there is no such directory: opendir gives null, `taken` stays empty and
  // the mkdir below makes it.
  if (DIR* d = opendir(kept.c_str())) {
    while (struct dirent* entry = readdir(d)) taken.push_back(entry->d_name);
    closedir(d);
  }
  std::string name;
  EXPECT_TRUE(NameForNight(facts.night, taken, name)) << facts.night;
  // Not checked, because from the second generation on the directory is already there (EEXIST). A
  // real failure shows at the next mkdir, which needs this one.
  mkdir(kept.c_str(), 0755);
  const std::string to = kept + "/" + name;
  EXPECT_EQ(mkdir(to.c_str(), 0755), 0) << to;
  for (const char* file : {"USERS.BAK", "LASTREAD.BAK", "USERSXI.BAK", kNightRecordName}) {
    EXPECT_EQ(rename(dir.PathOf(file).c_str(), (to + "/" + file).c_str()), 0) << file;
  }
  return name;
}

std::vector<std::string> MakeKeptGenerations(const BbsDir& dir, int kept) {
  std::vector<std::string> names;
  MakeSample(dir);
  // With `kept` = 2, nights 0, 1 and 2 run and the backups of nights 0 and 1 are moved; night 2's
  // stays in place as the .BAK generation.
  for (int night = 0; night <= kept; ++night) {
    const RunResult run = RunBinary(dir, kKeepingRules);
    EXPECT_EQ(run.status, 0) << run.out;
    if (night < kept) names.push_back(KeepBackupGeneration(dir));
  }
  return names;
}

const KeptLayout& SharedKeptLayout() {
  // Laid out at the first call and never deleted, so the destructor of its directory object does
  // not run at exit.
  static const KeptLayout* laid = [] {
    KeptLayout* made = new KeptLayout();
    made->names = MakeKeptGenerations(made->dir, 2);
    return made;
  }();
  return *laid;
}

std::string KeptPath(const std::string& name, const std::string& file) {
  return std::string(kKeptGenerationsDir) + "/" + name + (file.empty() ? "" : "/" + file);
}

bool KeptGenerationIsOurs(const BbsDir& dir, const std::string& name) {
  PosixFileSystem fs;
  GenerationCheck check;
  // Ours() is asked only when the check itself succeeded; a generation that cannot be checked
  // counts as not ours.
  return CheckGeneration(fs, dir.PathOf(KeptPath(name)), check).ok() && check.Ours();
}

namespace {

void KeepTimes(const std::string& to, const struct stat& st) {
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Without AT_SYMLINK_NOFOLLOW the times of a link's target would be set instead of the link's
  // own.
  EXPECT_EQ(utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << to;
}

}  // namespace

void CopyTree(const std::string& from, const std::string& to) {
  DIR* d = opendir(from.c_str());
  ASSERT_NE(d, nullptr) << from;
  while (struct dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string src = from + "/" + name, dst = to + "/" + name;
    struct stat st;
    // lstat, so that a link is copied as a link and not as what it points to.
    ASSERT_EQ(lstat(src.c_str(), &st), 0) << src;
    if (S_ISDIR(st.st_mode)) {
      ASSERT_EQ(mkdir(dst.c_str(), st.st_mode & 07777), 0) << dst;
      CopyTree(src, dst);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = readlink(src.c_str(), target, sizeof target);
      ASSERT_GT(n, 0) << src;
      ASSERT_EQ(symlink(std::string(target, static_cast<size_t>(n)).c_str(), dst.c_str()), 0) << dst;
    } else {
      const std::string bytes = ReadFileBytes(src);
      const int fd = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 07777);
      ASSERT_GE(fd, 0) << dst;
      ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << dst;
      close(fd);
    }
    // After the contents, since writing them moves the modification time.
    KeepTimes(dst, st);
  }
  closedir(d);
  struct stat self;
  ASSERT_EQ(stat(from.c_str(), &self), 0);
  // Last of all, because every entry made in `to` moved that directory's own time.
  KeepTimes(to, self);
}

DirState RoundTripState(const std::string& dir, const std::string& record) {
  DirState state = StateOf(dir);
  for (auto& entry : state) {
    FileState& file = entry.second;
    // Zeroed, not removed: a missing or additional name still makes two states differ.
    if (S_ISDIR(file.mode) || entry.first == record) file.mtimeSec = file.mtimeNsec = 0;
    if (entry.first == record) file.inode = 0;
  }
  return state;
}

}  // namespace test
}  // namespace qc
