// --keep=N as the sysop meets it, the built binary in a BBS directory: a
// week of nights under dates a day apart, what stays of them, and the names
// in the directory of kept generations that are not this program's to move.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "support/bbs_dir.h"
#include "support/deletions.h"
#include "support/dir_state.h"
#include "support/lines.h"
#include "userbase/generations.h"
#include "userbase/night_facts.h"

namespace qc {
namespace test {
namespace {

const std::vector<std::string> kRules = {"Ram3", "Kil5", "Del30", "Log"};

// The binary with its clock `days` ahead.
RunResult NightIn(const BbsDir& dir, int days, const std::vector<std::string>& words) {
  return RunBinaryIn(dir.path(), words, [days] {
    setenv("LD_PRELOAD", FAKE_CLOCK_LIBRARY, 1);
    setenv("QUILLCOUNT_TEST_DAYS_AHEAD", std::to_string(days).c_str(), 1);
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string more = std::string(asan ? asan : "") + (asan ? ":" : "") + "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", more.c_str(), 1);
  });
}

// A user idle one day more each night: the week deletes someone most nights.
void WriteWeekUserBase(const BbsDir& dir) {
  std::vector<std::string> users = {MakeUserRecord(UserCalled("Low Level", 0, 3, 5, 5)),
                                    MakeUserRecord(UserCalled("Every Day", 0, 20, 5, 5))};
  for (int daysAgo = 25; daysAgo <= 32; ++daysAgo) {
    users.push_back(MakeUserRecord(UserCalled("Idle " + std::to_string(daysAgo), daysAgo, 20, 5, 5)));
  }
  WriteUserBase(dir, users);
}

const char* const kLive[3] = {"USERS.BBS", "LASTREAD.BBS", "USERSXI.BBS"};
const char* const kBak[3] = {"USERS.BAK", "LASTREAD.BAK", "USERSXI.BAK"};

struct Files {
  std::string of[3];
  bool operator==(const Files& other) const {
    return of[0] == other.of[0] && of[1] == other.of[1] && of[2] == other.of[2];
  }
};
Files ReadFiles(const BbsDir& dir, const std::string& in, const char* const (&names)[3]) {
  Files files;
  for (int p = 0; p < 3; ++p) files.of[p] = dir.Read(in + names[p]);
  return files;
}

// "2027-01-02 03:00:01" names the generation "20270102".
std::string DayOf(const std::string& record) {
  const std::string night = Field(record, "night");
  return night.substr(0, 4) + night.substr(5, 2) + night.substr(8, 2);
}

std::vector<std::string> Listed(const std::string& path) {
  std::vector<std::string> names;
  if (!PosixFileSystem().ListNames(path, names).ok()) ADD_FAILURE() << "list " << path;
  std::sort(names.begin(), names.end());
  return names;
}

std::string Kept(const std::string& name) { return std::string(kKeptGenerationsDir) + "/" + name + "/"; }

TEST(KeptGenerations, AWeekOfNightsKeepsLiveBakAndTwoMoreEachWholeWithItsRecord) {
  BbsDir dir;
  WriteWeekUserBase(dir);
  std::vector<Files> read;          // what each night read
  std::vector<std::string> record;  // what each night wrote of itself
  for (int night = 0; night < 7; ++night) {
    SCOPED_TRACE("night " + std::to_string(night));
    read.push_back(ReadFiles(dir, "", kLive));
    const RunResult run = NightIn(dir, night, With(kRules, {"--keep=3", "--quiet"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    record.push_back(dir.Read(kNightRecordName));
    const Deletions logged = DeletionsInTheLog(dir.Read("RATIO.LOG"));
    EXPECT_EQ(DeletionsInTheRecord(record[night]), logged) << record[night];
    if (night > 0) {
      EXPECT_NE(DayOf(record[night]), DayOf(record[night - 1])) << "each night a day later";
      EXPECT_NE(run.err.find("  kept         the previous .BAK generation as QCKEPT/" + DayOf(record[night - 1]) +
                             "\n"),
                std::string::npos)
          << run.err;
    }
    if (night >= 3) {
      EXPECT_NE(run.err.find("  removed      QCKEPT/" + DayOf(record[night - 3]) + ", beyond --keep=3\n"),
                std::string::npos)
          << run.err;
    }
  }
  // The nights deleted users, on more than one night.
  int deletingNights = 0;
  for (const std::string& r : record) deletingNights += Field(r, "deleted").substr(0, 2) != "0 " ? 1 : 0;
  EXPECT_GE(deletingNights, 4);

  // Live, .BAK and two kept generations, each the files its night read,
  // with that night's record.
  EXPECT_TRUE(ReadFiles(dir, "", kBak) == read[6]);
  EXPECT_EQ(dir.Read(kNightRecordName), record[6]);
  const std::vector<std::string> expected = {DayOf(record[4]), DayOf(record[5])};
  EXPECT_EQ(Listed(dir.PathOf(kKeptGenerationsDir)), expected);
  for (int night : {4, 5}) {
    const std::string in = Kept(DayOf(record[night]));
    EXPECT_EQ(Listed(dir.PathOf(in)), (std::vector<std::string>{"LASTREAD.BAK", "QCNIGHT.TXT", "USERS.BAK", "USERSXI.BAK"}));
    EXPECT_TRUE(ReadFiles(dir, in, kBak) == read[night]) << in;
    EXPECT_EQ(dir.Read(in + kNightRecordName), record[night]) << in;
  }
  const RunResult list = RunBinary(dir, {"--generations"});
  ASSERT_EQ(list.status, 0) << list.out;
  const std::vector<std::string> lines = LfLines(list.out);
  ASSERT_EQ(lines.size(), 3u) << list.out;
  const std::string names[] = {"BAK", DayOf(record[5]), DayOf(record[4])};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].rfind(names[i], 0), 0u) << lines[i];
    EXPECT_EQ(lines[i].substr(lines[i].size() - 6), " whole") << lines[i];
  }
  EXPECT_FALSE(dir.Exists("quillcount.journal"));
}

// Nights keeping all they can, then two kept generations spoiled by hand:
// the pruning neither counts nor removes them, and says which and why.
TEST(KeptGenerations, TheOldestPutLiveAndBackIsAsBeforeAndANightAfterItKeepsTheBaseItPutAside) {
  BbsDir dir;
  WriteWeekUserBase(dir);
  std::vector<std::string> record;
  for (int night = 0; night < 4; ++night) {
    const RunResult run = NightIn(dir, night, With(kRules, {"--keep=3", "--quiet"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    record.push_back(dir.Read(kNightRecordName));
  }
  const std::string oldest = DayOf(record[1]), newer = DayOf(record[2]);
  ASSERT_EQ(Listed(dir.PathOf(kKeptGenerationsDir)), (std::vector<std::string>{oldest, newer}));

  // The kept generations as keeping nights left them: there and back again.
  // The record is a new file with the bytes it had (its inode and time go),
  // in a directory whose names changed in between (its time goes).
  const std::string record1 = Kept(oldest) + kNightRecordName, keptDir = kKeptGenerationsDir + ("/" + oldest);
  const auto state = [&dir, &record1, &keptDir] {
    DirState now = StateOf(dir.path());
    now[record1].inode = 0;
    now[record1].mtimeSec = now[record1].mtimeNsec = 0;
    now[keptDir].mtimeSec = now[keptDir].mtimeNsec = 0;
    return now;
  };
  const DirState before = state();
  const Files wasLive = ReadFiles(dir, "", kLive);
  const Files oldestFiles = ReadFiles(dir, Kept(oldest), kBak);
  const RunResult there = NightIn(dir, 3, {"--restore=" + oldest, "--quiet"});
  ASSERT_EQ(there.status, 0) << there.out << there.err;
  EXPECT_TRUE(ReadFiles(dir, "", kLive) == oldestFiles);
  EXPECT_TRUE(ReadFiles(dir, Kept(oldest), kBak) == wasLive);
  const RunResult back = NightIn(dir, 3, {"--restore=" + oldest, "--quiet"});
  ASSERT_EQ(back.status, 0) << back.out << back.err;
  ExpectSameState(before, state());

  // Put live again, then a keeping night: the user base the restore put
  // aside was live until then, so the older generation goes first.
  ASSERT_EQ(NightIn(dir, 3, {"--restore=" + oldest, "--quiet"}).status, 0);
  const RunResult night = NightIn(dir, 4, With(kRules, {"--keep=3", "--quiet"}));
  ASSERT_EQ(night.status, 0) << night.out << night.err;
  EXPECT_NE(night.err.find("  removed      QCKEPT/" + newer + ", beyond --keep=3\n"), std::string::npos) << night.err;
  EXPECT_TRUE(ReadFiles(dir, Kept(oldest), kBak) == wasLive) << "the base that was live before the restore";
  EXPECT_EQ(Listed(dir.PathOf(kKeptGenerationsDir)), (std::vector<std::string>{oldest, DayOf(record[3])}));
}

TEST(KeptGenerations, AGenerationChangedByHandOrHoldingAnotherFileIsLeftAloneAndSaid) {
  BbsDir dir;
  WriteWeekUserBase(dir);
  std::vector<std::string> day;
  for (int night = 0; night < 4; ++night) {
    ASSERT_EQ(NightIn(dir, night, With(kRules, {"--keep=9", "--quiet"})).status, 0);
    day.push_back(DayOf(dir.Read(kNightRecordName)));
  }
  // Kept: day[0], day[1], day[2]; the .BAK generation is day[3]'s.
  ASSERT_EQ(Listed(dir.PathOf(kKeptGenerationsDir)), (std::vector<std::string>{day[0], day[1], day[2]}));
  const std::string changed = Kept(day[0]) + "USERS.BAK";
  dir.Write(changed, dir.Read(changed) + "x");
  dir.Write(Kept(day[1]) + "NOTES.TXT", "the sysop's own notes\n");
  const DirState spoiled0 = StateOf(dir.PathOf(Kept(day[0])));
  const DirState spoiled1 = StateOf(dir.PathOf(Kept(day[1])));

  const RunResult run = NightIn(dir, 4, With(kRules, {"--keep=2"}));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Listed(dir.PathOf(kKeptGenerationsDir)), (std::vector<std::string>{day[0], day[1], day[3]}));
  ExpectSameState(spoiled0, StateOf(dir.PathOf(Kept(day[0]))));
  ExpectSameState(spoiled1, StateOf(dir.PathOf(Kept(day[1]))));
  for (const std::string& line :
       {"  removed      QCKEPT/" + day[2] + ", beyond --keep=2\n",
        "  left alone   QCKEPT/" + day[1] + ": it holds other names too: NOTES.TXT\n",
        "  left alone   QCKEPT/" + day[0] + ": USERS.BAK changed since its night\n"}) {
    EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
  }
}

// The first keeping night after an upgrade: the .BAK generation has no
// record of this program's. It is kept all the same, under the night's own
// date, as none of this program's, and the later nights never prune it.
TEST(KeptGenerations, AGenerationWithoutARecordOfOursIsKeptAndNeverPruned) {
  BbsDir dir;
  WriteWeekUserBase(dir);
  ASSERT_EQ(NightIn(dir, 0, kRules).status, 0);
  dir.Remove(kNightRecordName);  // as an earlier version left it
  const Files old = ReadFiles(dir, "", kBak);
  RunResult run = NightIn(dir, 1, With(kRules, {"--keep=2"}));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string tonight = DayOf(dir.Read(kNightRecordName));
  EXPECT_NE(run.err.find("  kept         the previous .BAK generation as QCKEPT/" + tonight +
                         ", none of this program's\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Listed(dir.PathOf(Kept(tonight))), (std::vector<std::string>{"LASTREAD.BAK", "USERS.BAK", "USERSXI.BAK"}));
  EXPECT_TRUE(ReadFiles(dir, Kept(tonight), kBak) == old);
  for (int night = 2; night < 5; ++night) {
    run = NightIn(dir, night, With(kRules, {"--keep=2"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("  left alone   QCKEPT/" + tonight + ": no QCNIGHT.TXT of this program's\n"),
              std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(ReadFiles(dir, Kept(tonight), kBak) == old);
  EXPECT_EQ(Listed(dir.PathOf(kKeptGenerationsDir)).size(), 2u) << "it and the newest of ours";
}

// QCKEPT a link (to a directory, or dangling), a file or not writable: the
// night is refused before anything changes, its dry run too, naming it.
TEST(KeptGenerations, AKeptDirectoryThatIsNoneOrCannotBeWrittenRefusesTheNight) {
  const struct {
    const char* what;
    void (*setUp)(const BbsDir& dir);
    std::string message;
    bool rootPasses;
  } cases[] = {
      {"a link to a directory",
       [](const BbsDir& dir) {
         dir.MakeSubdir("elsewhere");
         ASSERT_EQ(symlink("elsewhere", dir.PathOf("QCKEPT").c_str()), 0);
       },
       "\r\nQCKEPT is not a directory (a link, or a file in its place): no generation is kept through it.\r\n",
       false},
      {"a dangling link",
       [](const BbsDir& dir) { ASSERT_EQ(symlink("nowhere", dir.PathOf("QCKEPT").c_str()), 0); },
       "\r\nQCKEPT is not a directory (a link, or a file in its place): no generation is kept through it.\r\n",
       false},
      {"a file", [](const BbsDir& dir) { dir.Write("QCKEPT", "not a directory\n"); },
       "\r\nQCKEPT is not a directory (a link, or a file in its place): no generation is kept through it.\r\n",
       false},
      {"not writable",
       [](const BbsDir& dir) {
         dir.MakeSubdir("QCKEPT");
         ASSERT_EQ(chmod(dir.PathOf("QCKEPT").c_str(), 0500), 0);
       },
       "\r\nNo generation can be kept in QCKEPT: Permission denied.\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rootPasses && geteuid() == 0) continue;  // root writes in it all the same
    BbsDir dir;
    WriteWeekUserBase(dir);
    ASSERT_EQ(RunBinary(dir, kRules).status, 0);  // a .BAK generation to keep
    c.setUp(dir);
    AgeFiles(dir.path());
    const DirState before = StateOf(dir.path());
    for (const char* dry : {"--quiet", "--dry-run"}) {
      const RunResult run = RunBinary(dir, With(kRules, {"--keep=5", dry}));
      EXPECT_EQ(run.status, 1) << dry << run.out;
      EXPECT_NE(run.out.find(c.message + "Nothing was changed: every file is as it was before the run.\r\n"),
                std::string::npos)
          << dry << run.out;
      ExpectSameState(before, StateOf(dir.path()));
    }
    chmod(dir.PathOf("QCKEPT").c_str(), 0700);
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
