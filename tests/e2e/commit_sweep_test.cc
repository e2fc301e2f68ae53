// The commit, its recovery and --restore under faults: every file operation
// of a commit killed in turn and then failed in turn, with renameat2 and with
// the link + unlink way forced; the live user base changed between pairs;
// --restore there and back, killed, failed and refused. After each, once the
// next run's recovery has run, the three live names hold one whole
// generation, the backup names the other, and no file of the commit is left.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fault_file_system.h"
#include "platform/screen.h"
#include "support/bbs_dir.h"
#include "support/commit_fixture.h"
#include "support/dir_state.h"
#include "userbase/swap/commit.h"
#include "run/recovery_text.h"
#include "run/swap_text.h"
#include "userbase/pairs.h"
#include "userbase/swap/recovery.h"
#include "userbase/swap/restore.h"

namespace qc {
namespace test {
namespace {

const std::string::size_type npos = std::string::npos;

FaultPlan Plan(long nth, bool kill, bool fallback) {
  FaultPlan plan;
  plan.nth = nth;
  plan.kill = kill;
  plan.refuseNoReplaceFlag = fallback;
  return plan;
}

// The file operations `body` counts when nothing fails, in a directory
// `setUp` prepares.
long OperationsOf(int (*body)(FaultFileSystem&), const std::function<void(const BbsDir&)>& setUp, bool fallback) {
  BbsDir dir;
  setUp(dir);
  const RunResult run = RunInChild(
      dir,
      [body](FaultFileSystem& fs) {
        const int status = body(fs);
        StdoutWrite("[ops " + std::to_string(fs.Counted()) + "]");
        return status;
      },
      Plan(0, false, fallback));
  EXPECT_EQ(run.status, 0) << run.out;
  const size_t at = run.out.rfind("[ops ");
  return at == npos ? 0 : std::stol(run.out.substr(at + 5));
}

void SetUpScene(const BbsDir& dir) { SetUpCommitScene(dir); }

// A recovery with nothing failing; the mode of renames as given.
RunResult Recover(const BbsDir& dir, bool fallback) {
  return RunInChild(dir, RecoverBody, Plan(0, false, fallback));
}

void ExpectPairByPair(const std::string& out) {
  for (const char* live : kUserBaseNames) {
    EXPECT_NE(out.find("\r\n  " + std::string(live)), npos) << live << " not named:\n" << out;
  }
}

class CommitSweep : public testing::TestWithParam<bool> {};  // true: link + unlink forced

TEST_P(CommitSweep, KilledAtEveryOperationTheNextRunCompletesOrFindsNothingBegun) {
  const bool fallback = GetParam();
  const long total = OperationsOf(CommitBody, SetUpScene, fallback);
  ASSERT_GT(total, 40);
  int completed = 0, notBegun = 0, done = 0, takenBack = 0;
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE("killed at operation " + std::to_string(n) + " of " + std::to_string(total));
    BbsDir dir;
    const CommitScene scene = SetUpCommitScene(dir);
    const RunResult killed = RunInChild(dir, CommitBody, Plan(n, true, fallback));
    ASSERT_TRUE(killed.killed) << killed.out;
    const bool journal = dir.Exists(kJournalName);
    const bool halfLive = LiveHalfRenamed(dir);
    const RunResult next = Recover(dir, fallback);
    EXPECT_EQ(next.status, 0) << next.out;
    // A run that completes the swap stops there: that swap was the night's
    // work of the run that was killed. One that takes back the rename of a
    // live file left half done undoes the swap and goes on as a night.
    EXPECT_EQ(next.out.find("[stop]") != npos, journal && !halfLive) << next.out;
    if (halfLive) {
      ++takenBack;
      EXPECT_NE(next.out.find("since cannot be told"), npos) << next.out;
      EXPECT_TRUE(AsBefore(dir, scene, false)) << next.out;
    } else if (journal) {
      ++completed;
      EXPECT_TRUE(AllInPlace(dir, scene)) << next.out;
      EXPECT_NE(next.out.find("was cut short by an earlier run"), npos) << next.out;
      if (next.out.find("All its renames were done") == npos) ExpectPairByPair(next.out);
    } else if (AllInPlace(dir, scene)) {
      ++done;  // killed after the journal was removed
      EXPECT_EQ(next.out, "");
    } else {
      ++notBegun;
      // Killed before the journal was in place: no name changed; the staged
      // files are the next run's leftovers to remove.
      EXPECT_TRUE(AsBefore(dir, scene, true)) << next.out;
      EXPECT_EQ(next.out, "");
    }
  }
  EXPECT_GT(completed, 20);
  EXPECT_GT(notBegun, 0);
  EXPECT_GT(done, 0);
  EXPECT_EQ(takenBack, fallback ? kPairCount : 0);
}

TEST_P(CommitSweep, FailedAtEveryOperationUndoneOrFinishedByTheNextRun) {
  const bool fallback = GetParam();
  const long total = OperationsOf(CommitBody, SetUpScene, fallback);
  int undone = 0, unchanged = 0, finishedLater = 0, unsynced = 0;
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(total) + " failed");
    BbsDir dir;
    const CommitScene scene = SetUpCommitScene(dir);
    const RunResult run = RunInChild(dir, CommitBody, Plan(n, false, fallback));
    ASSERT_FALSE(run.killed);
    EXPECT_NE(run.out.find("Unable to"), npos) << run.out;
    if (run.status == 1) {
      ++unchanged;
      EXPECT_TRUE(AsBefore(dir, scene, false)) << run.out;
      EXPECT_NE(run.out.find("Nothing was swapped"), npos) << run.out;
      continue;
    }
    EXPECT_EQ(run.status, 255) << run.out;
    if (dir.Exists(kJournalName)) {
      ++finishedLater;
      // The new generation is live already; the journal is there for the rest.
      EXPECT_TRUE(ReadGeneration(dir, kUserBaseNames) == scene.staged) << run.out;
      EXPECT_TRUE(ReadGeneration(dir, kBakNames) == scene.live) << run.out;
      EXPECT_NE(run.out.find("the next run"), npos) << run.out;
      const RunResult next = Recover(dir, fallback);
      EXPECT_EQ(next.status, 0) << next.out;
      EXPECT_TRUE(AllInPlace(dir, scene)) << next.out;
    } else if (AllInPlace(dir, scene)) {
      ++unsynced;  // the last directory sync
      EXPECT_NE(run.out.find("run\r\nsync before the machine is switched off"), npos) << run.out;
    } else {
      ++undone;
      EXPECT_TRUE(AsBefore(dir, scene, false)) << run.out;
      EXPECT_NE(run.out.find("The swap was undone"), npos) << run.out;
    }
  }
  EXPECT_GT(unchanged, 0);
  EXPECT_GT(undone, 10);
  EXPECT_GT(finishedLater, 0);
  EXPECT_EQ(unsynced, 1);
}

// A power cut at every operation of the commit, and one after it: what was
// not synced is dropped (the data of files, the names changed since their
// directory's last sync, each file's status-change time with them), then the
// next run's recovery runs. The generation that was live is never lost, the
// journal that is found is whole and its swap completed, and a commit that
// said it was done stays done.
TEST_P(CommitSweep, PowerCutAtEveryOperationOrAfterTheCommitLosesNothing) {
  const bool fallback = GetParam();
  const long total = OperationsOf(CommitBody, SetUpScene, fallback);
  int completed = 0, notBegun = 0;
  for (long n = 1; n <= total + 1; ++n) {
    const bool after = n > total;
    SCOPED_TRACE(after ? std::string("power cut after the commit")
                       : "power cut at operation " + std::to_string(n) + " of " +
                             std::to_string(total));
    BbsDir dir;
    const CommitScene scene = SetUpCommitScene(dir);
    FaultPlan plan = Plan(after ? 0 : n, false, fallback);
    plan.powerCut = true;
    const RunResult cut = RunInChild(
        dir,
        [after](FaultFileSystem& fs) {
          const int status = CommitBody(fs);
          if (after) fs.CutPower();
          return status;
        },
        plan);
    if (after) {
      ASSERT_EQ(cut.status, 0) << cut.out;
      EXPECT_TRUE(AllInPlace(dir, scene)) << "a commit that said it was done";
      continue;
    }
    ASSERT_TRUE(cut.killed) << cut.out;
    const bool journal = dir.Exists(kJournalName);
    const RunResult next = Recover(dir, fallback);
    EXPECT_EQ(next.out.find("it cannot be used"), npos) << "the journal found is whole\n"
                                                        << next.out;
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(next.out.find("[stop]") != npos, journal) << next.out;
    if (journal) {
      ++completed;
      EXPECT_TRUE(AllInPlace(dir, scene)) << next.out;
    } else if (!AllInPlace(dir, scene)) {
      ++notBegun;
      EXPECT_TRUE(AsBefore(dir, scene, true)) << next.out;
    }
  }
  EXPECT_GT(completed, 20);
  EXPECT_GT(notBegun, 0);
}

std::string RenameWay(const testing::TestParamInfo<bool>& way) {
  return way.param ? "LinkUnlink" : "Renameat2";
}

INSTANTIATE_TEST_SUITE_P(RenameWays, CommitSweep, testing::Values(false, true), RenameWay);

// How a test changes a live file behind the commit's back.
enum class Change { kAppend, kSameSizeRewrite, kReplaceByRename };
Change g_change = Change::kAppend;
int g_pair = 0;
const char* g_hookPoint = "";

// Rewrites (or replaces) a live file the way the BBS might; gives its bytes.
std::string ChangeLive(const std::string& path, Change change) {
  std::string bytes = ReadFileBytes(path);
  if (change == Change::kAppend) bytes += std::string(kUserBasePairs[0].recordSize, 'A');
  if (change != Change::kAppend) bytes[0] = static_cast<char>(bytes[0] ^ 0x55);
  if (change == Change::kReplaceByRename) {
    const std::string other = path + ".other";
    FILE* out = fopen(other.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
    rename(other.c_str(), path.c_str());
    return bytes;
  }
  const int fd = open(path.c_str(), O_WRONLY | (change == Change::kAppend ? O_APPEND : 0));
  if (change == Change::kAppend) {
    if (write(fd, bytes.data() + bytes.size() - kUserBasePairs[0].recordSize, kUserBasePairs[0].recordSize) < 0) bytes.clear();
  } else if (pwrite(fd, bytes.data(), 1, 0) != 1) {
    bytes.clear();
  }
  // A clock of its own: the change shows in the modification time even
  // where timestamps are coarse.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
  futimens(fd, times);
  close(fd);
  return bytes;
}

void ChangeAtHook(const char* point) {
  if (std::string(point) == g_hookPoint) ChangeLive(kUserBaseNames[g_pair], g_change);
}

TEST(CommitLostUpdate, ALiveFileChangedBeforeAnyPairUndoesEverything) {
  const struct {
    const char* what;
    Change change;
  } changes[] = {{"appended to", Change::kAppend},
                 {"rewritten, same size", Change::kSameSizeRewrite},
                 {"replaced by rename", Change::kReplaceByRename}};
  for (int pair = 0; pair < 3; ++pair) {
    for (const auto& c : changes) {
      SCOPED_TRACE(std::string(kUserBaseNames[pair]) + " " + c.what + " before its pair");
      BbsDir dir;
      CommitScene scene = SetUpCommitScene(dir);
      g_change = c.change;
      g_pair = pair;
      const std::string point = "before-pair-" + std::to_string(pair + 1);
      g_hookPoint = point.c_str();
      const RunResult run = RunInChild(dir, CommitBody, FaultPlan(), ChangeAtHook);
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_NE(run.out.find(std::string(kUserBaseNames[pair]) + " changed while the run worked"),
                npos)
          << run.out;
      // As before, with the BBS's change kept.
      scene.live.files[pair] = dir.Read(kUserBaseNames[pair]);
      EXPECT_NE(scene.live.files[pair], MakeGeneration(3, 10).files[pair]);
      EXPECT_TRUE(AsBefore(dir, scene, false)) << run.out;
    }
  }
}

TEST(CommitRecovery, ALiveFileWrittenAfterTheKillUndoesTheSwapAndKeepsTheChange) {
  for (Change change : {Change::kAppend, Change::kSameSizeRewrite}) {
    BbsDir dir;
    CommitScene scene = SetUpCommitScene(dir);
    // Killed at the first rename of LASTREAD's pair: USERS is swapped.
    FaultPlan plan = Plan(1, true, false);
    plan.kind = OpKind::kRename;
    plan.pathPart = "LASTREAD.BAK";
    ASSERT_TRUE(RunInChild(dir, CommitBody, plan).killed);
    ASSERT_TRUE(ReadGeneration(dir, kUserBaseNames).files[0] == scene.staged.files[0]);
    scene.live.files[1] = ChangeLive(dir.PathOf("LASTREAD.BBS"), change);
    const RunResult next = Recover(dir, false);
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(next.out.find("[stop]"), npos) << "the run goes on:\n" << next.out;
    EXPECT_NE(next.out.find("LASTREAD.BBS changed after the run that was cut short"), npos)
        << next.out;
    EXPECT_TRUE(AsBefore(dir, scene, false)) << next.out;
  }
}

TEST(CommitRefusal, MAINTTMPOrAKeptBackupInTheWayRenamesNothing) {
  for (const char* inTheWay : {"MAINT.TMP", "LASTREAD.BAK.qc-old"}) {
    SCOPED_TRACE(inTheWay);
    BbsDir dir;
    const CommitScene scene = SetUpCommitScene(dir);
    dir.Write(inTheWay, "left by hand");
    const RunResult run = RunInChild(dir, CommitBody);
    // MAINT.TMP is a failed swap; a kept backup in the way only stops it.
    EXPECT_EQ(run.status, std::string(inTheWay) == "MAINT.TMP" ? 255 : 1) << run.out;
    EXPECT_NE(run.out.find(inTheWay), npos) << run.out;
    EXPECT_NE(run.out.find("no file was renamed"), npos) << run.out;
    dir.Remove(inTheWay);
    EXPECT_TRUE(AsBefore(dir, scene, false)) << "staged files removed, nothing else changed";
  }
}

// --restore.

struct RestoreScene {
  Generation live = MakeGeneration(3, 10);
  Generation backup = MakeGeneration(2, 20);
};

void SetUpRestore(const BbsDir& dir) {
  const RestoreScene scene;
  WriteGeneration(dir, scene.live, kUserBaseNames);
  WriteGeneration(dir, scene.backup, kBakNames);
}

// One generation under the live names and the other under the backup names
// (`exchanged`: the one that was the backup is live), and no file of the
// exchange left; but for `stagingLeft`, the journal's staging file of a run
// killed before its journal was in place, for the next run to remove.
bool Exchanged(const BbsDir& dir, bool& exchanged, bool stagingLeft = false) {
  const RestoreScene scene;
  const Generation live = ReadGeneration(dir, kUserBaseNames);
  const Generation backup = ReadGeneration(dir, kBakNames);
  exchanged = live == scene.backup && backup == scene.live;
  const bool asWas = live == scene.live && backup == scene.backup;
  return (exchanged || asWas) && !dir.Exists("MAINT.TMP") && !dir.Exists(kJournalName) &&
         (stagingLeft || !dir.Exists(kJournalStagingName));
}

TEST(Restore, ThereAndBackAgain) {
  BbsDir dir;
  SetUpRestore(dir);
  bool exchanged = false;
  const RunResult first = RunInChild(dir, RestoreBody);
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("hold the 2 users that were under the .BAK names"), npos) << first.out;
  EXPECT_TRUE(Exchanged(dir, exchanged) && exchanged);
  const RunResult second = RunInChild(dir, RestoreBody);
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_TRUE(Exchanged(dir, exchanged) && !exchanged) << "the second gives the first back";
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"LASTREAD.BAK", "LASTREAD.BBS", "USERS.BAK",
                                                  "USERS.BBS", "USERSXI.BAK", "USERSXI.BBS"}));
}

class RestoreSweep : public testing::TestWithParam<bool> {};

TEST_P(RestoreSweep, FailedOrKilledAtEveryOperationOneGenerationIsLive) {
  const bool fallback = GetParam();
  const long total = OperationsOf(RestoreBody, SetUpRestore, fallback);
  ASSERT_GT(total, 9);
  int undone = 0, renameUndone = 0, completedByNextRun = 0, takenBack = 0;
  for (bool kill : {false, true}) {
    for (long n = 1; n <= total; ++n) {
      SCOPED_TRACE(std::string(kill ? "killed" : "failed") + " at operation " + std::to_string(n));
      BbsDir dir;
      SetUpRestore(dir);
      const RunResult run = RunInChild(dir, RestoreBody, Plan(n, kill, fallback));
      EXPECT_EQ(run.killed, kill);
      if (!kill) {
        EXPECT_NE(run.status, 0) << run.out;
      }
      const bool journal = dir.Exists(kJournalName);
      const bool halfLive = LiveHalfRenamed(dir);
      if (!kill && run.status == 1) {
        bool exchanged = true;
        EXPECT_TRUE(Exchanged(dir, exchanged) && !exchanged) << "status 1 changes nothing\n" << run.out;
        ++undone;
      }
      if (!kill && run.out.find("Unable to rename ") != npos &&
          run.out.find("The exchange was undone") != npos) {
        // A failed rename is a failed exchange, rolled back or not.
        EXPECT_EQ(run.status, 255) << run.out;
        bool exchanged = true;
        EXPECT_TRUE(Exchanged(dir, exchanged, true) && !exchanged) << run.out;
        ++renameUndone;
      }
      const RunResult next = Recover(dir, fallback);
      EXPECT_EQ(next.status, 0) << next.out;
      bool exchanged = false;
      EXPECT_TRUE(Exchanged(dir, exchanged, !journal)) << run.out << next.out;
      if (halfLive) {
        // A live file left half renamed: its rename taken back, the
        // exchange undone.
        ++takenBack;
        EXPECT_FALSE(exchanged) << next.out;
        EXPECT_FALSE(dir.Exists(kJournalName)) << next.out;
      } else if (journal) {
        ++completedByNextRun;
        EXPECT_TRUE(exchanged) << "the journal was in place: the exchange is completed";
      }
    }
  }
  EXPECT_GT(undone, 3);
  EXPECT_GT(renameUndone, 0);
  EXPECT_GT(completedByNextRun, 9);
  EXPECT_EQ(takenBack, fallback ? kPairCount : 0);
}

INSTANTIATE_TEST_SUITE_P(RenameWays, RestoreSweep, testing::Values(false, true), RenameWay);

// Every name of the directory with what it is (and holds, for a file).
std::vector<std::string> Snapshot(const BbsDir& dir) {
  std::vector<std::string> names;
  for (const std::string& name : dir.List()) {
    struct stat st;
    lstat(dir.PathOf(name).c_str(), &st);
    names.push_back(name + " " + std::to_string(st.st_ino) + " " +
                    (S_ISREG(st.st_mode) ? dir.Read(name) : std::to_string(st.st_mode)));
  }
  return names;
}

TEST(Restore, RefusesUnlessBothGenerationsAreWholeRegularFiles) {
  const struct {
    const char* what;
    void (*spoil)(const BbsDir& dir);
    const char* said;
    int status = 1;
  } cases[] = {
      {"backup counts differ",
       [](const BbsDir& dir) { dir.Write("LASTREAD.BAK", std::string(400, 'x')); },
       "LASTREAD.BAK 1"},
      {"a live file ends with part of a record",
       [](const BbsDir& dir) { dir.Write("USERSXI.BBS", dir.Read("USERSXI.BBS") + "0123456789"); },
       "USERSXI.BBS 3 and 10 bytes"},
      {"a backup missing", [](const BbsDir& dir) { dir.Remove("USERSXI.BAK"); },
       "USERSXI.BAK is missing"},
      {"a backup that is a symbolic link",
       [](const BbsDir& dir) {
         dir.Remove("USERS.BAK");
         if (symlink("USERS.BBS", dir.PathOf("USERS.BAK").c_str()) != 0) ADD_FAILURE();
       },
       "USERS.BAK is not a regular file"},
      {"a backup that is a directory",
       [](const BbsDir& dir) {
         dir.Remove("LASTREAD.BAK");
         dir.MakeSubdir("LASTREAD.BAK");
       },
       "LASTREAD.BAK is not a regular file"},
      {"a live name that is a FIFO",
       [](const BbsDir& dir) {
         dir.Remove("USERS.BBS");
         if (mkfifo(dir.PathOf("USERS.BBS").c_str(), 0600) != 0) ADD_FAILURE();
       },
       "USERS.BBS is not a regular file"},
      {"MAINT.TMP present", [](const BbsDir& dir) { dir.Write("MAINT.TMP", "x"); },
       "MAINT.TMP is present", 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BbsDir dir;
    SetUpRestore(dir);
    c.spoil(dir);
    const std::vector<std::string> before = Snapshot(dir);
    const RunResult run = RunInChild(dir, RestoreBody);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find(c.said), npos) << run.out;
    EXPECT_NE(run.out.find("Nothing was restored"), npos) << run.out;
    EXPECT_EQ(Snapshot(dir), before);
  }
}


// The run and --restore, as the built program does them.

std::vector<std::string> SomeUsers() {
  std::vector<std::string> users;
  for (int i = 0; i < 4; ++i) {
    UserFields fields;
    fields.name = "User " + std::to_string(i);
    fields.level = static_cast<int16_t>(i == 1 ? 3 : 20);  // Kil5 deletes one
    fields.seed = static_cast<uint32_t>(i + 1);
    users.push_back(MakeUserRecord(fields));
  }
  return users;
}

TEST(CommitInTheRun, ARunKilledInTheSwapIsCompletedByTheNextRunAndReportedByADryRun) {
  BbsDir dir;
  WriteUserBase(dir, SomeUsers());
  const Generation before = ReadGeneration(dir, kUserBaseNames);
  // Killed half-way through LASTREAD's swap (LASTREAD.BBS is MAINT.TMP now);
  // USERS.BBS holds the new users already.
  // (The first rename from LASTREAD.BAK's name is that of its staged file.)
  FaultPlan plan = Plan(2, true, false);
  plan.kind = OpKind::kRename;
  plan.pathPart = "LASTREAD.BAK";
  ASSERT_TRUE(RunInChild(dir, std::vector<std::string>{"Kil5"}, plan).killed);
  ASSERT_TRUE(dir.Exists(kJournalName));
  ASSERT_TRUE(dir.Exists("MAINT.TMP"));
  const std::vector<std::string> names = dir.List();
  const std::string users = dir.Read("USERS.BBS");

  const RunResult dry = RunBinary(dir, {"Kil5", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.out;
  EXPECT_EQ(dry.out.find(kBanner), 0u) << "after the banner";
  EXPECT_NE(dry.out.find("A real run completes it, pair by pair:"), npos) << dry.out;
  EXPECT_NE(dry.out.find("  LASTREAD.BBS    its swap with LASTREAD.BAK would be completed"), npos)
      << dry.out;
  EXPECT_EQ(dir.List(), names) << "a dry run renames nothing";
  EXPECT_EQ(dir.Read("USERS.BBS"), users);

  const RunResult real = RunBinary(dir, {"Kil5"});
  EXPECT_EQ(real.status, 0) << real.out;
  EXPECT_NE(real.out.find("Completed it, pair by pair:\r\n"
                          "  USERS.BBS       had been swapped with USERS.BAK by the earlier run\r\n"
                          "  LASTREAD.BBS    completed its swap with LASTREAD.BAK, cut short half-way\r\n"
                          "  USERSXI.BBS     swapped with USERSXI.BAK (the earlier run had not come to it)"),
            npos)
      << real.out;
  // That swap was the killed run's night: the run stops there, and the .BAK
  // names keep the user base from before it.
  EXPECT_NE(real.out.find("so this run stops\r\nhere"), npos) << real.out;
  EXPECT_EQ(real.out.find("Thanks for using"), npos) << "no second night in the same run";
  EXPECT_EQ(dir.Read("USERS.BBS"), users);
  EXPECT_TRUE(ReadGeneration(dir, kBakNames) == before);
  EXPECT_FALSE(dir.Exists(kJournalName));
  EXPECT_FALSE(dir.Exists("MAINT.TMP"));
  // The next run is a normal night: the killed run's output becomes the backup.
  const RunResult night = RunBinary(dir, {"Kil5"});
  EXPECT_EQ(night.status, 0) << night.out;
  EXPECT_NE(night.out.find("Thanks for using"), npos) << night.out;
  EXPECT_EQ(dir.Read("USERS.BAK"), users);
}

// Killed before each rename of its commit (the journal's first; the pairs'
// fifteen; the reports'), then one plain run: a swap that was begun is
// completed and the run stops there, so that the .BAK names keep the user
// base from before the killed run; one that was not begun is no swap at all
// and the run is a normal night. A second plain run is a normal night.
// --restore after such a kill completes the swap, then exchanges.
TEST(CommitInTheRun, KilledAtEachCutPointThenOnePlainRunKeepsTheGenerationBefore) {
  int completed = 0, notBegun = 0, cutPoints = 0;
  bool past = false;
  for (int r = 1; !past; ++r) {
    for (const bool restore : {false, true}) {
      SCOPED_TRACE("killed before rename " + std::to_string(r) + (restore ? ", then --restore" : ""));
      BbsDir dir;
      WriteUserBase(dir, SomeUsers());
      ASSERT_EQ(RunBinary(dir, {"Kil5"}).status, 0) << "last night";
      const Generation older = ReadGeneration(dir, kBakNames);
      // A user joined today at level 3: tonight's run deletes them.
      UserFields joined;
      joined.name = "New User";
      joined.level = 3;
      joined.seed = 99;
      dir.Write("USERS.BBS", dir.Read("USERS.BBS") + MakeUserRecord(joined));
      dir.Write("LASTREAD.BBS", dir.Read("LASTREAD.BBS") + OpaqueBytes(kUserBasePairs[1].recordSize, 98));
      dir.Write("USERSXI.BBS", dir.Read("USERSXI.BBS") + OpaqueBytes(kUserBasePairs[2].recordSize, 97));
      const Generation before = ReadGeneration(dir, kUserBaseNames);
      FaultPlan plan = Plan(r, true, false);
      plan.kind = OpKind::kRename;
      if (!RunInChild(dir, std::vector<std::string>{"Kil5"}, plan).killed) {
        past = true;  // past the commit's last rename
        break;
      }
      ++cutPoints;
      const bool begun = dir.Exists(kJournalName);
      if (restore) {
        const RunResult back = RunBinary(dir, {"--restore"});
        EXPECT_EQ(back.status, 0) << back.out;
        // Completed (the killed run's users live), then exchanged: the user
        // base from before it is live again. Not begun: last night's
        // exchange.
        EXPECT_TRUE(ReadGeneration(dir, kUserBaseNames) == (begun ? before : older)) << back.out;
        if (begun) {
          EXPECT_NE(back.err.find("quillcount: completed the swap cut short on "), npos) << back.err;
          EXPECT_NE(back.err.find(", then restored the other generation (status 0)\n"), npos) << back.err;
        }
        continue;
      }
      const RunResult next = RunBinary(dir, {"Kil5"});
      EXPECT_EQ(next.status, 0) << next.out;
      EXPECT_FALSE(dir.Exists(kJournalName));
      EXPECT_FALSE(dir.Exists("MAINT.TMP"));
      if (begun) {
        ++completed;
        EXPECT_EQ(next.out.find("Thanks for using"), npos) << "the run stops after the swap\n"
                                                           << next.out;
        const size_t line = next.err.rfind(" quillcount: ");
        ASSERT_NE(line, npos) << next.err;
        EXPECT_EQ(next.err.substr(line, 45), " quillcount: completed the swap cut short on ") << next.err;
        EXPECT_EQ(next.err.substr(next.err.size() - 12), " (status 0)\n") << next.err;
        EXPECT_TRUE(ReadGeneration(dir, kBakNames) == before) << next.out;
      } else {
        ++notBegun;
        EXPECT_NE(next.out.find("Thanks for using"), npos) << next.out;
        EXPECT_TRUE(ReadGeneration(dir, kBakNames) == before) << next.out;
      }
      EXPECT_FALSE(ReadGeneration(dir, kUserBaseNames) == before) << "tonight's output is live";
      const Generation killedRuns = ReadGeneration(dir, kUserBaseNames);
      const RunResult second = RunBinary(dir, {"Kil5"});
      EXPECT_EQ(second.status, 0) << second.out;
      EXPECT_NE(second.out.find("Thanks for using"), npos) << second.out;
      EXPECT_TRUE(ReadGeneration(dir, kBakNames) == killedRuns) << second.out;
    }
  }
  EXPECT_GE(cutPoints, 18) << "the journal's rename, five for each pair, the bulletins'";
  EXPECT_GT(completed, 15);
  EXPECT_GT(notBegun, 0);
}

// A run killed in its swap, then the BBS writes (or not) before the sysop
// tries a dry run: the dry run changes nothing and ends with the status of
// the real run that follows it. The guard tells the two ways apart: a
// completed swap stops the run with status 0, an undone one goes on to a
// night the guard stops (status 1).
TEST(CommitInTheRun, ADryRunAfterAKilledSwapEndsAsTheRealRunThatFollows) {
  int undone = 0, completed = 0, guarded = 0;
  for (const bool fallback : {false, true}) {
    bool past = false;
    for (int r = 1; !past; ++r) {
      // Nothing written; a record appended to one live file (the BBS in the
      // middle of a write); a user added to every live file there is.
      for (const int write : {0, 1, 2}) {
        SCOPED_TRACE("killed before rename " + std::to_string(r) + (fallback ? " (link + unlink)" : "") +
                     ", then write " + std::to_string(write));
        BbsDir dir;
        WriteUserBase(dir, SomeUsers());
        FaultPlan plan = Plan(r, true, fallback);
        plan.kind = OpKind::kRename;
        if (!RunInChild(dir, std::vector<std::string>{"Kil5"}, plan).killed) {
          past = true;
          break;
        }
        if (!dir.Exists(kJournalName)) continue;  // killed before the swap began
        for (int p = write == 1 ? 2 : 0; write != 0 && p < 3; ++p) {
          const std::string live = kUserBasePairs[p].live;
          if (!dir.Exists(live)) continue;
          dir.Write(live, dir.Read(live) + OpaqueBytes(kUserBasePairs[p].recordSize, 77));
        }
        const DirState before = StateOf(dir.path());
        const RunResult dry = RunBinary(dir, {"Kil5", "--max-delete=0", "--dry-run"});
        ExpectSameState(before, StateOf(dir.path()));
        const RunResult real = RunBinary(dir, {"Kil5", "--max-delete=0"});
        EXPECT_EQ(dry.status, real.status) << dry.out << "\n---- the real run:\n" << real.out;
        const bool undid = real.out.find("That run's swap was undone, so that the change is kept") != npos;
        EXPECT_EQ(dry.out.find("This dry run renamed nothing and goes on") != npos, undid) << dry.out;
        if (undid) ++undone;
        if (real.status == 0) ++completed;
        if (real.err.find("stopped by the guard") != npos) ++guarded;
      }
    }
  }
  EXPECT_GT(undone, 0) << "no write undid a swap";
  EXPECT_GT(completed, 0) << "no swap was completed";
  EXPECT_GT(guarded, 0) << "no undone swap went on to a night the guard stopped";
}

TEST(CommitInTheRun, RestoreGivesThePreviousGenerationBackAndTwiceTheNewOne) {
  BbsDir dir;
  WriteUserBase(dir, SomeUsers());
  const Generation before = ReadGeneration(dir, kUserBaseNames);
  ASSERT_EQ(RunBinary(dir, {"Kil5"}).status, 0);
  const Generation after = ReadGeneration(dir, kUserBaseNames);
  ASSERT_FALSE(after == before);

  const RunResult restore = RunBinary(dir, {"--restore"});
  EXPECT_EQ(restore.status, 0) << restore.out;
  EXPECT_EQ(restore.out.find(kBanner), 0u);
  EXPECT_NE(restore.out.find("hold the 4 users that were under the .BAK names"), npos)
      << restore.out;
  EXPECT_TRUE(ReadGeneration(dir, kUserBaseNames) == before);
  EXPECT_TRUE(ReadGeneration(dir, kBakNames) == after);
  EXPECT_EQ(RunBinary(dir, {"--restore"}).status, 0);
  EXPECT_TRUE(ReadGeneration(dir, kUserBaseNames) == after);

  EXPECT_EQ(RunBinary(dir, {"--restore", "--dry-run"}).status, 2);
  dir.Write("MAINT.TMP", "x");
  const RunResult refused = RunBinary(dir, {"--restore"});
  EXPECT_EQ(refused.status, 255) << refused.out;
  EXPECT_TRUE(ReadGeneration(dir, kUserBaseNames) == after);
}

}  // namespace
}  // namespace test
}  // namespace qc
