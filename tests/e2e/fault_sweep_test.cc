// Every file operation of a complete run (each open, read, write, sync,
// close and rename counted through the platform seam) made to fail in turn,
// and then the process killed there in turn; once with renames that never
// replace done by renameat2, once by link + unlink (each of the two counted).
// A failure before the commit leaves every file as it was and no temporary
// file; whatever happens, the live names hold one whole generation, or the
// run says where the user base is; a failure never ends with status 0 and
// no user record disappears silently.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "support/fault_file_system.h"
#include "run/exit_status.h"
#include "run/run.h"
#include "support/bbs_dir.h"
#include "support/dir_state.h"

namespace qc {
namespace test {
namespace {

const char* const kLive[3] = {"USERS.BBS", "LASTREAD.BBS", "USERSXI.BBS"};
const char* const kBak[3] = {"USERS.BAK", "LASTREAD.BAK", "USERSXI.BAK"};
const size_t kRecordSize[3] = {158, 400, 253};

const std::vector<std::string> kWords = {"Ram3",   "Llow10", "Lnor20", "Lvip50", "FnorD4",
                                         "FlowC5", "Del30",  "Kil5",   "Log"};

// The three files of one generation of the user base.
struct Generation {
  std::string files[3];
  bool operator==(const Generation& other) const {
    return files[0] == other.files[0] && files[1] == other.files[1] &&
           files[2] == other.files[2];
  }
};

// What each of the seven names holds; a missing name is absent from the map.
using Names = std::map<std::string, std::string>;

Names TakeNames(const BbsDir& dir) {
  Names names;
  for (int i = 0; i < 3; ++i) {
    for (const char* name : {kLive[i], kBak[i]}) {
      if (dir.Exists(name)) names[name] = dir.Read(name);
    }
  }
  if (dir.Exists("MAINT.TMP")) names["MAINT.TMP"] = dir.Read("MAINT.TMP");
  return names;
}

// The generation under the three .BBS names, or under the three .BAK names;
// false when one of them is missing.
bool GenerationUnder(const Names& names, const char* const (&which)[3], Generation& generation) {
  for (int i = 0; i < 3; ++i) {
    auto it = names.find(which[i]);
    if (it == names.end()) return false;
    generation.files[i] = it->second;
  }
  return true;
}

// Every file of `generation` is held by one of the seven names.
bool Survives(const Names& names, const Generation& generation) {
  for (const std::string& file : generation.files) {
    bool found = false;
    for (const auto& entry : names) found = found || entry.second == file;
    if (!found) return false;
  }
  return true;
}

// 150 users: LASTREAD.BAK takes more than one 64 KiB buffer, so some writes
// come in the middle of a file. Every tenth user is below the kill level,
// every fourteenth has not called for 60 days: the run deletes users, so the
// new generation differs from the old one in all three files.
void WriteOldGeneration(const BbsDir& dir) {
  std::vector<std::string> users;
  for (int i = 0; i < 150; ++i) {
    UserFields user;
    user.name = "Sweep User " + std::to_string(i);
    user.seed = static_cast<uint32_t>(i + 1);
    user.level = static_cast<int16_t>(i % 10 == 0 ? 3 : 20);
    user.lastDate = DateDaysAgo(i % 14 == 0 ? 60 : i % 20);
    user.calls = static_cast<int16_t>(10 + i % 37);
    user.messages = static_cast<int16_t>(i % 6);
    user.flags[0] = i == 7 ? 0x01 : 0;  // untouchable
    users.push_back(MakeUserRecord(user));
  }
  WriteUserBase(dir, users);
  // Last night's backups, bulletins and log.
  for (int i = 0; i < 3; ++i) dir.Write(kBak[i], std::string(kRecordSize[i] * 2, 'p'));
  for (const char* report : {"quills.asc", "quills.ans", "RATIO.LOG"}) {
    dir.Write(report, std::string("yesterday's ") + report);
  }
  // The live files were last written an hour ago, as the BBS would have.
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time(nullptr) - 3600;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  for (const char* name : kLive) {
    utimensat(AT_FDCWD, dir.PathOf(name).c_str(), times, 0);
  }
}

Generation OldGeneration() {
  BbsDir dir;
  WriteOldGeneration(dir);
  Generation old;
  EXPECT_TRUE(GenerationUnder(TakeNames(dir), kLive, old));
  return old;
}

// The output of one complete unfaulted run on `input`.
Generation RunOnce(const Generation& input) {
  BbsDir dir;
  WriteOldGeneration(dir);
  for (int i = 0; i < 3; ++i) dir.Write(kLive[i], input.files[i]);
  RunResult run = RunInChild(dir, kWords);
  EXPECT_EQ(run.status, 0) << run.out;
  Generation output;
  EXPECT_TRUE(GenerationUnder(TakeNames(dir), kLive, output));
  return output;
}

// The file operations of one unfaulted run, counted in a child.
long CountOperations(bool linkFallback) {
  BbsDir dir;
  WriteOldGeneration(dir);
  int pipes[2];
  if (pipe(pipes) != 0) return -1;
  RunResult run = RunChild(dir.path(), nullptr, [&pipes, linkFallback] {
    FaultPlan plan;  // nothing fails; every operation is counted
    plan.refuseNoReplaceFlag = linkFallback;
    PosixFileSystem posix;
    FaultFileSystem fs(posix, plan);
    fs.RequireSignalsHeldAtRenames(true);
    const int status = RunQuillcount(kWords, fs);
    const long count = status == 0 ? fs.Counted() : -1;
    return write(pipes[1], &count, sizeof count) == static_cast<ssize_t>(sizeof count) ? 0 : 121;
  });
  close(pipes[1]);
  long count = -1;
  if (run.status != 0 || read(pipes[0], &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
    count = -1;
  }
  close(pipes[0]);
  return count;
}

// The names whose presence or bytes differ between two listings.
std::string Differences(const Names& a, const Names& b) {
  std::string names;
  for (const char* name : {"USERS.BBS", "USERS.BAK", "LASTREAD.BBS", "LASTREAD.BAK", "USERSXI.BBS",
                           "USERSXI.BAK", "MAINT.TMP"}) {
    auto ia = a.find(name), ib = b.find(name);
    bool same = (ia == a.end()) == (ib == b.end()) && (ia == a.end() || ia->second == ib->second);
    if (!same) names += std::string(names.empty() ? "" : ", ") + name;
  }
  return names;
}

// The lines of standard output that start with two blanks and `name`: the
// table of names shown when a swap was cut short.
std::string TableLine(const std::string& out, const std::string& name) {
  std::string key = "\r\n  " + name + " ";
  size_t at = out.find(key);
  if (at == std::string::npos) return std::string();
  size_t end = out.find("\r\n", at + 2);
  return out.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
}

// The table of names: every name that exists is listed with its record count,
// the name missing from MAINT.TMP's pair is listed as missing, MAINT.TMP is
// the older file of its pair, and the way back by hand is given.
void ExpectCutShortTable(const std::string& out, const Names& names) {
  EXPECT_NE(out.find("The user base is under these names now:"), std::string::npos) << out;
  EXPECT_NE(out.find("rename MAINT.TMP to\r\nthe missing name of its pair"), std::string::npos)
      << out;
  for (int i = 0; i < 3; ++i) {
    for (const char* name : {kLive[i], kBak[i]}) {
      std::string line = TableLine(out, name);
      auto it = names.find(name);
      if (it == names.end()) {
        EXPECT_NE(line.find("missing"), std::string::npos) << name << ":\n" << out;
      } else {
        std::string count = std::to_string(it->second.size() / kRecordSize[i]) + " records";
        EXPECT_NE(line.find(count), std::string::npos) << name << ":\n" << out;
      }
    }
  }
  std::string temp = TableLine(out, "MAINT.TMP");
  EXPECT_NE(temp.find(" records, older than "), std::string::npos) << out;
}

bool IsTemporary(const std::string& name) {
  return name.find(".qc-new") != std::string::npos || name.find(".qc-old") != std::string::npos;
}

// A name of each pair missing: MAINT.TMP stands for it in the table.
bool PairMissingAName(const Names& names) {
  for (int i = 0; i < 3; ++i) {
    if (names.count(kLive[i]) != names.count(kBak[i])) return true;
  }
  return false;
}

// Parameter: renames that never replace go by link + unlink.
class FaultSweep : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    old_ = OldGeneration();
    fresh_ = RunOnce(old_);
    again_ = RunOnce(fresh_);
  }
  static Generation old_;     // the user base before the run
  static Generation fresh_;   // what one run makes of it
  static Generation again_;   // what a second run makes of that
};

Generation FaultSweep::old_;
Generation FaultSweep::fresh_;
Generation FaultSweep::again_;

TEST_P(FaultSweep, EachFailingOperationLeavesEveryFileOrOneWholeGenerationAndAMessage) {
  const long operations = CountOperations(GetParam());
  ASSERT_NE(old_.files[0].size(), fresh_.files[0].size()) << "the run must delete users";
  ASSERT_NE(old_.files[1].size(), fresh_.files[1].size());
  // At the least the ten opens and the fifteen renames.
  ASSERT_GE(operations, 25);
  std::printf("[ SWEEP    ] failing each of %ld file operations in turn\n", operations);
  RecordProperty("operations", static_cast<int>(operations));
  int unchanged = 0;

  for (long k = 1; k <= operations + 1; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k));
    BbsDir dir;
    WriteOldGeneration(dir);
    AgeFiles(dir.path());
    const DirState before = StateOf(dir.path());
    FaultPlan plan;
    plan.kind = OpKind::kAny;
    plan.nth = k;
    plan.refuseNoReplaceFlag = GetParam();
    RunResult run = RunInChild(dir, kWords, plan);
    ASSERT_FALSE(run.killed);
    Names names = TakeNames(dir);
    Generation live, bak;
    ASSERT_TRUE(GenerationUnder(names, kLive, live)) << "a live name is missing\n" << run.out;
    EXPECT_EQ(names.count("MAINT.TMP"), 0u) << run.out;

    if (k > operations) {  // the plan fails nothing: the complete run
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_TRUE(live == fresh_);
      continue;
    }
    EXPECT_NE(run.status, 0) << "operation " << k << " failed, yet the run ended with status 0";
    EXPECT_NE(run.out.find("\r\nUnable to "), std::string::npos) << run.out;
    ASSERT_TRUE(live == old_ || live == fresh_) << "the live names hold a mixed user base\n"
                                                << run.out;
    if (live == old_) {
      // Stopped before the commit (status 1), or the commit undone (255):
      // every file as it was, nothing left behind.
      ++unchanged;
      ExpectSameState(before, StateOf(dir.path()));
      continue;
    }
    // The renames of the swap went through (a rename of a report or a
    // directory sync after them failed): the user base before the run is
    // the backup, and the next run finishes what the journal says is left.
    EXPECT_EQ(run.status, kExitSwapFailed) << run.out;
    ASSERT_TRUE(GenerationUnder(names, kBak, bak)) << run.out;
    EXPECT_TRUE(bak == old_) << run.out;
    RunResult next = RunInChild(dir, kWords);
    EXPECT_EQ(next.status, 0) << next.out;
    for (const std::string& name : dir.List()) {
      EXPECT_FALSE(IsTemporary(name)) << name << " left behind\n" << next.out;
      EXPECT_EQ(name.find("journal"), std::string::npos) << name << " left behind";
    }
  }
  // Every open, read, write, sync and close comes before the commit.
  EXPECT_GE(unchanged, 10);
}

TEST_P(FaultSweep, KilledAtEachOperationThenRunAgainLosesNoUser) {
  const long operations = CountOperations(GetParam());
  ASSERT_GE(operations, 25);
  std::printf("[ SWEEP    ] killing the run at each of %ld file operations in turn\n",
              operations);
  RecordProperty("operations", static_cast<int>(operations));
  int cutShort = 0, inconsistent = 0;

  for (long k = 1; k <= operations; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k));
    BbsDir dir;
    WriteOldGeneration(dir);
    AgeFiles(dir.path());
    const DirState before = StateOf(dir.path());
    FaultPlan plan;
    plan.kind = OpKind::kAny;
    plan.nth = k;
    plan.kill = true;
    plan.refuseNoReplaceFlag = GetParam();
    RunResult crash = RunInChild(dir, kWords, plan);
    ASSERT_TRUE(crash.killed);
    ASSERT_EQ(crash.status, 128 + SIGKILL);
    Names afterCrash = TakeNames(dir);
    ASSERT_TRUE(Survives(afterCrash, old_) || Survives(afterCrash, fresh_))
        << "neither generation is whole after the crash";
    bool leftovers = false;
    for (const std::string& name : dir.List()) leftovers = leftovers || IsTemporary(name);
    if (crash.out.find("Thanks for using") == std::string::npos) {
      // Killed before the commit: apart from its temporary files, every
      // file as it was.
      DirState after = StateOf(dir.path());
      for (auto it = after.begin(); it != after.end();) {
        it = IsTemporary(it->first) ? after.erase(it) : std::next(it);
      }
      ExpectSameState(before, after);
    }

    RunResult second = RunInChild(dir, kWords);
    ASSERT_FALSE(second.killed);
    Names names = TakeNames(dir);
    ASSERT_TRUE(Survives(names, old_) || Survives(names, fresh_))
        << "neither generation is whole after the second run\n" << second.out;
    Generation live, bak;
    if (second.status == 0) {
      ASSERT_TRUE(GenerationUnder(names, kLive, live));
      ASSERT_TRUE(GenerationUnder(names, kBak, bak));
      EXPECT_EQ(names.count("MAINT.TMP"), 0u);
      for (const std::string& name : dir.List()) EXPECT_FALSE(IsTemporary(name)) << name;
      if (leftovers) {
        // Removed as left behind, or put in place by the commit its journal
        // describes: either way the run says so.
        EXPECT_TRUE(second.out.find(", left behind by an earlier run that was stopped.") !=
                        std::string::npos ||
                    second.out.find(" cut short") != std::string::npos)
            << second.out;
      }
      // The second run read either the old user base (the crash came before
      // the swap) or the new one (after it), and swapped as a run does.
      if (bak == old_) {
        EXPECT_TRUE(live == fresh_);
      } else {
        EXPECT_TRUE(bak == fresh_) << "the backup is neither generation";
        EXPECT_TRUE(live == again_);
      }
      continue;
    }
    // A refusal says why and changes none of the seven names.
    EXPECT_NE(second.out.find("The user base is under these names now:"), std::string::npos)
        << second.out;
    EXPECT_EQ(Differences(names, afterCrash), "") << second.out;
    if (afterCrash.count("MAINT.TMP")) {
      ++cutShort;
      EXPECT_EQ(second.status, kExitSwapFailed) << second.out;
      EXPECT_NE(second.out.find("MAINT.TMP is present"), std::string::npos) << second.out;
      if (PairMissingAName(afterCrash)) ExpectCutShortTable(second.out, afterCrash);
    } else {
      ++inconsistent;
      EXPECT_EQ(second.status, kExitStopped) << second.out;
      EXPECT_NE(second.out.find("The user base is inconsistent"), std::string::npos)
          << second.out;
    }
  }
  // The swap journal lets the second run complete every commit cut short
  // (MAINT.TMP present, the pairs swapped only in part, or two names on one
  // file between the link and the unlink of a rename): no kill leaves it a
  // state to refuse.
  EXPECT_EQ(cutShort, 0);
  EXPECT_EQ(inconsistent, 0);
}

INSTANTIATE_TEST_SUITE_P(Renames, FaultSweep, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("LinkAndUnlink") : "Renameat2";
                         });

}  // namespace
}  // namespace test
}  // namespace qc
