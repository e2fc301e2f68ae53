// The BBS writes to its user base while a commit is under way, or between a
// run killed in its swap and the next run: it appends a user, rewrites a
// record in place (also setting the modification time back), or replaces
// the file by a rename; USERS.BBS alone, LASTREAD.BBS alone, or both. After
// each, every file the BBS wrote is still under some name, and the status
// and the message say where: status 1 (or 0 for a recovery that undid the
// swap, or completed it around the write) with the write under its own
// name, or 255 with the name that holds it said.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/screen.h"
#include "run/recovery_text.h"
#include "run/swap_text.h"
#include "support/bbs_dir.h"
#include "support/commit_fixture.h"
#include "support/summary.h"
#include "userbase/swap/commit.h"
#include "userbase/pairs.h"
#include "userbase/swap/recovery.h"

namespace qc {
namespace test {
namespace {

const std::string::size_type npos = std::string::npos;

enum class Write { kAppend, kRewrite, kRewriteTimeSetBack, kReplaceByRename };
const struct {
  const char* what;
  Write how;
} kWrites[] = {
    {"appends a user", Write::kAppend},
    {"rewrites a record in place", Write::kRewrite},
    {"rewrites a record, modification time set back", Write::kRewriteTimeSetBack},
    {"replaces the file by a rename", Write::kReplaceByRename},
};
const struct {
  const char* what;
  bool pair[2];  // USERS.BBS, LASTREAD.BBS
} kTargets[] = {{"to USERS.BBS", {true, false}}, {"to LASTREAD.BBS", {false, true}},
                {"to both", {true, true}}};

// The BBS's write to `name` as the name is now; the bytes the file holds
// afterwards, or empty when the name holds no file (the BBS finds none).
// How long the BBS waits before a write that sets the modification time
// back: past the clock tick of the run's last change of the file (a commit,
// which follows its own files by their times). A recovery tells the files
// of the run by their bytes and needs no pause: it has none.
long g_setBackPauseMs = 20;

std::string BbsWrites(const std::string& name, int pair, Write how) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return "";
  std::string bytes = ReadFileBytes(name);
  if (how == Write::kAppend) {
    const std::string record(kUserBasePairs[pair].recordSize, 'N');
    bytes += record;
    const int fd = open(name.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
      ADD_FAILURE() << "append to " << name;
    }
    close(fd);
    return bytes;
  }
  bytes[0] = static_cast<char>(bytes[0] ^ 0x55);
  if (how == Write::kReplaceByRename) {
    const std::string other = name + ".bbs-new";
    FILE* out = fopen(other.c_str(), "wb");
    if (!out || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) ADD_FAILURE();
    if (out) fclose(out);
    if (rename(other.c_str(), name.c_str()) != 0) ADD_FAILURE() << "rename over " << name;
    return bytes;
  }
  if (how == Write::kRewriteTimeSetBack) {
    const struct timespec pause = {0, g_setBackPauseMs * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  const int fd = open(name.c_str(), O_WRONLY);
  if (fd < 0 || pwrite(fd, bytes.data(), 1, 0) != 1) ADD_FAILURE() << "rewrite of " << name;
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
  if (how == Write::kRewriteTimeSetBack) times[1] = st.st_mtim;
  futimens(fd, times);
  close(fd);
  return bytes;
}

std::string CurrentDir() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

struct Written {
  std::string name;
  std::string bytes;
};

// The BBS's writes to the targets, as the names are now.
std::vector<Written> BbsWritesTo(const bool (&pair)[2], Write how) {
  std::vector<Written> written;
  for (int p = 0; p < 2; ++p) {
    if (!pair[p]) continue;
    const std::string bytes = BbsWrites(kUserBaseNames[p], p, how);
    if (!bytes.empty()) written.push_back({kUserBaseNames[p], bytes});
  }
  return written;
}

// The name of the directory that holds `bytes`, or empty.
std::string NameHolding(const BbsDir& dir, const std::string& bytes) {
  for (const std::string& name : dir.List()) {
    struct stat st;
    if (lstat(dir.PathOf(name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && dir.Read(name) == bytes) {
      return name;
    }
  }
  return "";
}

// Whether the message says that `name` holds another program's write.
bool SaysWhere(const std::string& out, const std::string& name) {
  if (out.find(name + " changed") != npos || out.find(name + " was written by another") != npos) {
    return true;
  }
  for (size_t at = out.find("\r\n  " + name); at != npos; at = out.find("\r\n  " + name, at + 1)) {
    const std::string line = out.substr(at, out.find("\r\n", at + 2) - at);
    if (line.find("another program wrote to it") != npos || line.find("changed since") != npos ||
        line.find("of no generation") != npos) {
      return true;
    }
  }
  return false;
}

// After the writes: each is under some name, and the status and message
// say where. `ownName`: a status that keeps every write under its own name.
void ExpectNothingLost(const BbsDir& dir, const std::vector<Written>& writes, const RunResult& run,
                       bool ownName) {
  for (const Written& write : writes) {
    const std::string where = NameHolding(dir, write.bytes);
    ASSERT_FALSE(where.empty()) << "what the BBS wrote to " << write.name << " is on no file\n"
                                << run.out;
    if (ownName) {
      EXPECT_EQ(where, write.name) << run.out;
    } else {
      EXPECT_EQ(run.status, 255) << run.out;
      EXPECT_TRUE(SaysWhere(run.out, where)) << where << " not said\n" << run.out;
    }
  }
}

// The moments of a commit the BBS writes at: before each pair's check, and
// at each rename (the nth, counting every rename the commit makes), before
// the run looks at the file it renames.
struct Moment {
  std::string what;
  int check = 0;   // 1..3: before that pair's check
  int rename = 0;  // 1..: at that rename
};

// The child's side of a write at a moment: the bytes go to `notes`, one
// file per write, for the test to read.
struct ChildWrite {
  Moment moment;
  bool pair[2];
  Write how;
  std::string notes;
  std::vector<std::string> renamed;  // what each rename of the commit moves
};
ChildWrite g_child;
void NoteWrites(const std::vector<Written>& writes) {
  for (size_t i = 0; i < writes.size(); ++i) {
    const std::string path = g_child.notes + "/" + writes[i].name;
    FILE* out = fopen(path.c_str(), "wb");
    if (out) {
      fwrite(writes[i].bytes.data(), 1, writes[i].bytes.size(), out);
      fclose(out);
    }
  }
}
void WriteAtCheck(const char* point) {
  if (g_child.moment.check > 0 && std::string(point) == "before-pair-" + std::to_string(g_child.moment.check)) {
    NoteWrites(BbsWritesTo(g_child.pair, g_child.how));
  }
}

// The names the renames of the scene's commit move, in order.
std::vector<std::string> RenamesOfTheCommit() {
  BbsDir dir, notes;
  SetUpCommitScene(dir);
  const RunResult run = RunInChild(dir, [](FaultFileSystem& fs) {
    std::string renamed;
    fs.OnOperation([&renamed](const Operation& op) {
      if (!op.after && op.kind == OpKind::kRename) renamed += op.path + "\n";
    });
    const int status = CommitBody(fs);
    StdoutWrite("[renamed]\n" + renamed);
    return status;
  });
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<std::string> names;
  const size_t at = run.out.find("[renamed]");
  if (at == npos) return names;
  // Standard output turns each LF into CR LF.
  for (size_t from = at + 11, end; (end = run.out.find("\r\n", from)) != npos; from = end + 2) {
    names.push_back(run.out.substr(from, end - from));
  }
  return names;
}

TEST(LostUpdate, TheBbsWritesWhileTheCommitIsStoppedAtACheckOrARename) {
  const std::vector<std::string> renamed = RenamesOfTheCommit();
  ASSERT_GE(renamed.size(), 19u) << "the journal's, five for each pair, the reports'";
  std::vector<Moment> moments;
  for (int p = 1; p <= 3; ++p) moments.push_back({"before the check of pair " + std::to_string(p), p, 0});
  for (size_t r = 1; r <= renamed.size(); ++r) {
    moments.push_back({"at rename " + std::to_string(r) + " (of " + renamed[r - 1] + ")", 0,
                       static_cast<int>(r)});
  }
  int kept = 0, stopped = 0, completed = 0;
  for (const Moment& moment : moments) {
    for (const auto& target : kTargets) {
      for (const auto& write : kWrites) {
        SCOPED_TRACE(std::string("the BBS ") + write.what + " " + target.what + " " + moment.what);
        BbsDir dir, notes;
        CommitScene scene = SetUpCommitScene(dir);
        g_child = {moment, {target.pair[0], target.pair[1]}, write.how, notes.path(), renamed};
        const RunResult run = RunInChild(
            dir,
            [](FaultFileSystem& fs) {
              int renames = 0;
              bool fired = false;
              fs.OnOperation([&renames, &fired](const Operation& op) {
                if (op.after) return;
                if (op.kind == OpKind::kRename) ++renames;
                const int r = g_child.moment.rename;
                // The first look at the name the rename moves, once the
                // renames before it are done.
                if (fired || r == 0 || renames != r - 1 || op.kind != OpKind::kStat ||
                    op.path != g_child.renamed[static_cast<size_t>(r - 1)]) {
                  return;
                }
                fired = true;
                NoteWrites(BbsWritesTo(g_child.pair, g_child.how));
              });
              return CommitBody(fs);
            },
            FaultPlan(), WriteAtCheck);
        ASSERT_FALSE(run.killed) << run.out;
        std::vector<Written> writes;
        for (const std::string& name : notes.List()) writes.push_back({name, notes.Read(name)});
        if (writes.empty()) {
          // The moment is past the commit, or the names written to were
          // between two renames: nothing of the BBS to keep.
          EXPECT_NE(run.status, 1) << run.out;
          continue;
        }
        if (run.status == 1) {
          ++kept;
          EXPECT_NE(run.out.find("so that change is kept"), npos) << run.out;
          for (int p = 0; p < 3; ++p) scene.live.files[p] = dir.Read(kUserBaseNames[p]);
          EXPECT_TRUE(AsBefore(dir, scene, false)) << "every name as before, with the BBS's write\n"
                                                   << run.out;
        } else if (run.status == 0) {
          ++completed;  // the file written to was not to be moved again
        } else {
          ++stopped;
        }
        ExpectNothingLost(dir, writes, run, run.status != 255);
      }
    }
  }
  EXPECT_GT(kept, 20);
  EXPECT_GT(stopped, 5);
  EXPECT_GT(completed, 0);
  RecordProperty("kept", kept);
  RecordProperty("stopped", stopped);
}

TEST(LostUpdate, TheBbsWritesBetweenARunKilledInItsSwapAndTheNextRun) {
  g_setBackPauseMs = 0;  // the BBS writes at once, in the clock tick of the kill
  int undone = 0, completed = 0, stopped = 0;
  // Killed before each rename of the commit (the journal's into place
  // first): every cut point of the swap.
  for (int r = 2; r <= 19; ++r) {
    for (const auto& target : kTargets) {
      for (const auto& write : kWrites) {
        SCOPED_TRACE(std::string("killed before rename ") + std::to_string(r) + ", then the BBS " +
                     write.what + " " + target.what);
        BbsDir dir;
        CommitScene scene = SetUpCommitScene(dir);
        FaultPlan plan;
        plan.kind = OpKind::kRename;
        plan.nth = r;
        plan.kill = true;
        ASSERT_TRUE(RunInChild(dir, CommitBody, plan).killed);
        ASSERT_TRUE(dir.Exists(kJournalName));
        std::vector<Written> writes;
        {
          const std::string here = CurrentDir();
          ASSERT_EQ(chdir(dir.path().c_str()), 0);
          writes = BbsWritesTo(target.pair, write.how);
          ASSERT_EQ(chdir(here.c_str()), 0);
        }
        const RunResult next = RunInChild(dir, RecoverBody);
        ASSERT_FALSE(next.killed) << next.out;
        if (next.status == 0 && next.out.find("[stop]") == npos) {
          ++undone;  // the run goes on as a normal night
          EXPECT_NE(next.out.find("That run's swap was undone, so that the change is kept"), npos)
              << next.out;
          for (int p = 0; p < 3; ++p) scene.live.files[p] = dir.Read(kUserBaseNames[p]);
          EXPECT_TRUE(AsBefore(dir, scene, false)) << next.out;
        } else if (next.status == 0) {
          ++completed;  // around the write: the file written to was not moved
          EXPECT_NE(next.out.find("Completed it"), npos) << next.out;
        } else {
          ++stopped;
        }
        ExpectNothingLost(dir, writes, next, next.status == 0);
      }
    }
  }
  EXPECT_GT(undone, 20);
  EXPECT_GT(completed, 5);
  EXPECT_GT(stopped, 5);
}

// Through the whole program: a night's users, of whom Kil5 deletes one.
std::vector<std::string> Users() {
  std::vector<std::string> users;
  for (int i = 0; i < 4; ++i) {
    UserFields fields;
    fields.name = "Caller " + std::to_string(i);
    fields.level = static_cast<int16_t>(i == 2 ? 3 : 20);
    fields.seed = static_cast<uint32_t>(i + 40);
    users.push_back(MakeUserRecord(fields));
  }
  return users;
}

// A user the BBS appends to its three files.
std::string Appended(int pair) { return std::string(kUserBasePairs[pair].recordSize, 'N'); }
void AppendAUserBeforeTheCheckOfLastRead(const char* point) {
  if (std::string(point) != "before-pair-2") return;
  for (int p = 0; p < 3; ++p) {
    const int fd = open(kUserBaseNames[p], O_WRONLY | O_APPEND);
    const std::string record = Appended(p);
    if (fd < 0 || write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) _exit(120);
    close(fd);
  }
}

bool EndsWith(const std::string& bytes, const std::string& end) {
  return bytes.size() >= end.size() && bytes.compare(bytes.size() - end.size(), end.size(), end) == 0;
}

// The run stopped just before its check of LASTREAD.BBS, the new USERS.BBS
// live already; the BBS appends a user to the three files: the run stops,
// the new user is on the three live files, and the message and the
// outcome line say that USERS.BBS holds another program's write.
TEST(LostUpdateInTheRun, TheBbsAppendsAUserWhileTheRunIsStoppedBeforeItsCheckOfLastRead) {
  BbsDir dir;
  WriteUserBase(dir, Users());
  const RunResult run =
      RunInChild(dir, std::vector<std::string>{"Kil5"}, FaultPlan(), AppendAUserBeforeTheCheckOfLastRead);
  EXPECT_EQ(run.status, 255) << run.out;
  for (int p = 0; p < 3; ++p) {
    EXPECT_TRUE(EndsWith(dir.Read(kUserBaseNames[p]), Appended(p))) << kUserBaseNames[p] << "\n" << run.out;
  }
  EXPECT_EQ(dir.Read("USERS.BBS").size(), 4u * 158) << "this run's three users and the new one";
  EXPECT_NE(run.out.find("LASTREAD.BBS changed while the run worked"), npos) << run.out;
  EXPECT_NE(run.out.find("USERS.BBS was written by another program too"), npos) << run.out;
  EXPECT_NE(run.out.find("  USERS.BBS       this run's users, changed since: another program wrote to it"),
            npos)
      << run.out;
  EXPECT_TRUE(dir.Exists(kJournalName));
  const OutcomeSeen outcome = ParseOutcome(run.err);
  EXPECT_EQ(outcome.text, "swap stopped: another program wrote to USERS.BBS, nothing of it lost");
  EXPECT_EQ(outcome.status, 255);
  // The next run does not move it either, and says so again.
  const RunResult next = RunBinary(dir, {"Kil5"});
  EXPECT_EQ(next.status, 255) << next.out;
  EXPECT_TRUE(EndsWith(dir.Read("USERS.BBS"), Appended(0))) << next.out;
}

// A run killed between pairs; at once (in the clock tick of the kill, so
// that no time tells the write from the killed run's own renames) a caller
// rewrites one record of USERS.BBS, the new one and live already, with its
// modification time put back or not, and one of LASTREAD.BBS: the next run
// neither completes nor undoes that swap, both writes stay on the disk
// under their names, and the message says which file holds them. The
// file the run wrote is told by its bytes.
TEST(LostUpdateInTheRun, ARecordRewrittenInBothFilesAfterAKillBetweenPairsStaysOnTheDisk) {
  g_setBackPauseMs = 0;
  for (const Write how : {Write::kRewrite, Write::kRewriteTimeSetBack}) {
    SCOPED_TRACE(how == Write::kRewrite ? "modification time moved" : "modification time put back");
    BbsDir dir;
    WriteUserBase(dir, Users());
    FaultPlan plan;
    plan.kind = OpKind::kRename;
    plan.pathPart = "LASTREAD.BAK";
    plan.nth = 1;
    plan.kill = true;
    ASSERT_TRUE(RunInChild(dir, std::vector<std::string>{"Kil5"}, plan).killed);
    ASSERT_EQ(dir.Read("USERS.BBS").size(), 3u * 158) << "USERS's pair is swapped";
    std::vector<Written> writes;
    {
      const std::string here = CurrentDir();
      ASSERT_EQ(chdir(dir.path().c_str()), 0);
      const bool both[2] = {true, true};
      writes = BbsWritesTo(both, how);
      ASSERT_EQ(chdir(here.c_str()), 0);
    }
    ASSERT_EQ(writes.size(), 2u);
    const RunResult next = RunBinary(dir, {"Kil5"});
    EXPECT_EQ(next.status, 255) << next.out;
    for (const Written& write : writes) EXPECT_EQ(dir.Read(write.name), write.bytes) << write.name;
    EXPECT_TRUE(dir.Exists(kJournalName)) << "kept: nothing of the swap was moved";
    EXPECT_NE(next.out.find("LASTREAD.BBS changed after the run that was cut short"), npos) << next.out;
    EXPECT_NE(next.out.find("USERS.BBS was written by another program too"), npos) << next.out;
    EXPECT_TRUE(SaysWhere(next.out, "USERS.BBS")) << next.out;
    EXPECT_EQ(ParseOutcome(next.err).text.find("could not complete the swap cut short on "), 0u)
        << next.err;
    // And the night after: still nothing moved, still said.
    const RunResult again = RunBinary(dir, {"Kil5"});
    EXPECT_EQ(again.status, 255) << again.out;
    for (const Written& write : writes) EXPECT_EQ(dir.Read(write.name), write.bytes) << write.name;
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
