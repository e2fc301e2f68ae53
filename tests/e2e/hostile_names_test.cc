// Whatever the BBS directory holds under the names the run writes or reads:
// a symbolic link (to a file in the directory, to one outside it, to
// nothing), a hard link, a FIFO or a directory. Nothing outside the names
// the run owns is written or changes mode, no live file is emptied, a FIFO
// never blocks the run, and what the run refuses it says.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/dir_state.h"

namespace qc {
namespace test {
namespace {

const std::vector<std::string> kWords = {"Ram3", "Kil5", "Log"};
const char* const kOutputs[] = {"USERS.BAK",  "LASTREAD.BAK", "USERSXI.BAK",
                                "quills.asc", "quills.ans",   "RATIO.LOG"};
const char* const kInputs[] = {"USERS.BBS", "LASTREAD.BBS", "USERSXI.BBS", "CONFIG.RA"};

enum class Hostile { kLinkInside, kLinkOutside, kDangling, kHardLink, kFifo, kDirectory };
const Hostile kHostile[] = {Hostile::kLinkInside, Hostile::kLinkOutside, Hostile::kDangling,
                            Hostile::kHardLink,   Hostile::kFifo,        Hostile::kDirectory};

const char* Label(Hostile h) {
  switch (h) {
    case Hostile::kLinkInside: return "symbolic link inside";
    case Hostile::kLinkOutside: return "symbolic link outside";
    case Hostile::kDangling: return "dangling symbolic link";
    case Hostile::kHardLink: return "hard link";
    case Hostile::kFifo: return "FIFO";
    case Hostile::kDirectory: return "directory";
  }
  return "";
}

std::vector<std::string> Users() {
  std::vector<std::string> users;
  for (uint32_t i = 0; i < 12; ++i) {
    UserFields fields;
    fields.name = "Hostile " + std::to_string(i);
    fields.seed = i + 1;
    fields.level = static_cast<int16_t>(i % 4 == 0 ? 3 : 20);  // Kil5 deletes some
    fields.calls = static_cast<int16_t>(5 + i);
    fields.messages = static_cast<int16_t>(i % 3);
    users.push_back(MakeUserRecord(fields));
  }
  return users;
}

// The BBS after last night's run, a file of the sysop's beside it, and a
// file outside the directory: both 0600, neither the run's to touch.
void MakeBbs(const BbsDir& dir, const BbsDir& outside) {
  WriteUserBase(dir, Users());
  for (const char* name : kOutputs) dir.Write(name, std::string("last night's ") + name);
  dir.Write("NOTES.TXT", "the sysop's notes");
  chmod(dir.PathOf("NOTES.TXT").c_str(), 0600);
  outside.Write("victim", "a file outside the BBS");
  chmod(outside.PathOf("victim").c_str(), 0600);
}

// Puts `h` at `name`; an input's link points to a copy of its bytes.
void Plant(const BbsDir& dir, const BbsDir& outside, const std::string& name, Hostile h,
           bool input) {
  const std::string bytes = dir.Read(name);
  if (input && h == Hostile::kLinkInside) dir.Write("COPY.BIN", bytes);
  if (input && h == Hostile::kLinkOutside) outside.Write("victim", bytes);
  dir.Remove(name);
  const std::string path = dir.PathOf(name);
  switch (h) {
    case Hostile::kLinkInside:
      ASSERT_EQ(symlink(input ? "COPY.BIN" : "NOTES.TXT", path.c_str()), 0);
      break;
    case Hostile::kLinkOutside:
      ASSERT_EQ(symlink(outside.PathOf("victim").c_str(), path.c_str()), 0);
      break;
    case Hostile::kDangling:
      ASSERT_EQ(symlink(outside.PathOf("nothing").c_str(), path.c_str()), 0);
      break;
    case Hostile::kHardLink: {
      // A .BAK file linked to its live partner; a report to the notes.
      std::string target = name;
      if (target.size() > 4 && target.substr(target.size() - 4) == ".BAK") {
        target = target.substr(0, target.size() - 4) + ".BBS";
      } else {
        target = "NOTES.TXT";
      }
      ASSERT_EQ(link(dir.PathOf(target).c_str(), path.c_str()), 0);
      break;
    }
    case Hostile::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      break;
    case Hostile::kDirectory:
      dir.MakeSubdir(name);
      break;
  }
}

// Plants `h` at `name` in a fresh BBS and runs the binary there, never
// waiting on a FIFO: a run still going after 20 s is killed and fails.
// `before` gets the directory as the run found it; the directory outside
// must be as it was.
RunResult RunWithPlanted(const BbsDir& dir, const std::string& name, Hostile h, bool input,
                         DirState& before) {
  BbsDir outside;
  MakeBbs(dir, outside);
  Plant(dir, outside, name, h, input);
  AgeFiles(dir.path());
  AgeFiles(outside.path());
  before = StateOf(dir.path());
  const DirState outsideBefore = StateOf(outside.path());
  RunResult run = RunBinaryIn(dir.path(), kWords, [] { alarm(20); });
  EXPECT_FALSE(run.killed) << "the run blocked";
  ExpectSameState(outsideBefore, StateOf(outside.path()));
  return run;
}

std::string Reason(const std::string& name, Hostile h, const BbsDir& dir) {
  const std::string where = " (in " + dir.path() + ").";
  if (h == Hostile::kDirectory) return name + " is a directory" + where;
  if (h == Hostile::kFifo) return name + " is a FIFO, not a regular file" + where;
  return name + " is a symbolic link, not a regular file" + where;
}

std::string Suffix(const std::string& name) {
  if (name == "RATIO.LOG") return "RATIO.LOG";
  if (name == "quills.asc") return " QUILLS.ASC";
  if (name == "quills.ans") return " QUILLS.ANS";
  return " " + name;
}

// What one run makes of the BBS with nothing planted.
std::map<std::string, std::string> CleanRun() {
  BbsDir dir, outside;
  MakeBbs(dir, outside);
  RunResult run = RunBinary(dir, kWords);
  EXPECT_EQ(run.status, 0) << run.out;
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.List()) files[name] = dir.Read(name);
  return files;
}

TEST(HostileNames, AnOutputNameIsReplacedAsANameAndNeverWrittenThrough) {
  const std::map<std::string, std::string> clean = CleanRun();
  for (const char* name : kOutputs) {
    for (Hostile h : kHostile) {
      SCOPED_TRACE(std::string(name) + " is a " + Label(h));
      BbsDir dir;
      DirState before;
      RunResult run = RunWithPlanted(dir, name, h, false, before);
      ASSERT_FALSE(run.killed);
      const DirState after = StateOf(dir.path());
      ASSERT_TRUE(after.count("NOTES.TXT"));
      EXPECT_TRUE(after.at("NOTES.TXT") == before.at("NOTES.TXT")) << "the notes changed";

      if (h == Hostile::kDirectory) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, kBanner + "\r\nUnable to open " + Suffix(name) + "\r\n" +
                               Reason(name, h, dir).insert(std::string(name).size() + 15,
                                                           " and cannot be replaced") +
                               "\r\n");
        ExpectSameState(before, after);
        continue;
      }
      EXPECT_EQ(run.status, 0) << run.out;
      for (const std::string& n : dir.List()) {
        EXPECT_EQ(n.find(".qc-"), std::string::npos) << n << " left behind";
      }
      // The new generation is live, the one before it the backup, and the
      // name planted is now a regular file of the run's.
      for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(dir.Read(kUserBaseNames[i]) == clean.at(kUserBaseNames[i]))
            << kUserBaseNames[i];
        EXPECT_TRUE(dir.Read(kBakNames[i]) == before.at(kUserBaseNames[i]).bytes) << kBakNames[i];
      }
      EXPECT_TRUE(S_ISREG(after.at(name).mode)) << name;
      for (const char* report : {"quills.asc", "quills.ans", "RATIO.LOG"}) {
        EXPECT_TRUE(dir.Read(report) == clean.at(report)) << report;
      }
    }
  }
}

// A name the run renames or removes that is a second name of a live file
// the run has still to check: the run's own step moves that file's
// status-change time, which is no write by the BBS. The run commits.
TEST(HostileNames, ASecondNameOfALiveFileIsNoWriteToTheUserBase) {
  const std::map<std::string, std::string> clean = CleanRun();
  const struct {
    const char* name;
    const char* liveFile;
  } kCases[] = {
      {"USERS.BAK", "LASTREAD.BBS"},          // renamed away before pair 2's check
      {"USERS.BAK", "USERSXI.BBS"},
      {"LASTREAD.BAK", "USERSXI.BBS"},
      {"quills.asc.qc-new", "USERS.BBS"},     // removed as a leftover after the open
      {"RATIO.LOG.qc-new", "LASTREAD.BBS"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " is a hard link to " + c.liveFile);
    BbsDir dir, outside;
    MakeBbs(dir, outside);
    if (dir.Exists(c.name)) dir.Remove(c.name);
    ASSERT_EQ(link(dir.PathOf(c.liveFile).c_str(), dir.PathOf(c.name).c_str()), 0);
    AgeFiles(dir.path());
    const DirState before = StateOf(dir.path());
    RunResult run = RunBinaryIn(dir.path(), kWords, [] { alarm(20); });
    ASSERT_FALSE(run.killed);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("wrote to its user base"), std::string::npos) << run.out;
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(dir.Read(kUserBaseNames[i]) == clean.at(kUserBaseNames[i])) << kUserBaseNames[i];
      EXPECT_TRUE(dir.Read(kBakNames[i]) == before.at(kUserBaseNames[i]).bytes) << kBakNames[i];
    }
    for (const std::string& n : dir.List()) {
      EXPECT_EQ(n.find(".qc-"), std::string::npos) << n << " left behind";
    }
  }
}

TEST(HostileNames, AnInputThatIsNotARegularFileIsRefusedAndNothingChanges) {
  for (const char* name : kInputs) {
    for (Hostile h : kHostile) {
      if (h == Hostile::kHardLink) continue;  // a regular file like any other
      SCOPED_TRACE(std::string(name) + " is a " + Label(h));
      BbsDir dir;
      DirState before;
      RunResult run = RunWithPlanted(dir, name, h, true, before);
      ASSERT_FALSE(run.killed);
      EXPECT_EQ(run.status, 1);
      std::string reason = Reason(name, h, dir);
      if (h == Hostile::kDirectory) reason.insert(std::string(name).size() + 15, ", not a regular file");
      EXPECT_EQ(run.out, kBanner + "\r\nUnable to open  " + name + "\r\n" + reason + "\r\n");
      ExpectSameState(before, StateOf(dir.path()));
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
