// --restore=NAME, and plain --restore with the .BAK generation's record
// there, killed at every file operation, and the power cut at every one
// (the data not synced and the names changed since their directory's last
// sync dropped), with renameat2 and with the link + unlink way: once the
// next run's recovery has run, one generation is live and the other is
// NAME's (or under the .BAK names), each whole with its record, every other
// name as it was; and the next restore puts the other one live, as after
// any restore.
#include <sys/stat.h>

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "platform/screen.h"
#include "report/set_aside_record.h"
#include "run/run.h"
#include "support/bbs_dir.h"
#include "support/commit_fixture.h"
#include "support/dir_state.h"
#include "support/fault_file_system.h"
#include "support/kept_generations.h"
#include "userbase/file_names.h"
#include "userbase/generations.h"
#include "userbase/night_facts.h"

namespace qc {
namespace test {
namespace {

const std::string::size_type npos = std::string::npos;
const char* const kBases[] = {"USERS", "LASTREAD", "USERSXI"};

struct Scene {
  BbsDir dir;
  bool backup;       // plain --restore, the .BAK generation
  std::string name;  // the oldest kept one, else BAK
  DirState before;
  explicit Scene(bool bak) : backup(bak), name(bak ? "BAK" : SharedKeptLayout().names[0]) {
    CopyTree(SharedKeptLayout().dir.path(), dir.path());
    before = StateOf(dir.path());
  }
  std::vector<std::string> Words() const { return {backup ? "--restore" : "--restore=" + name}; }
  // A file of the generation restored.
  std::string In(const std::string& file) const { return backup ? file : KeptPath(name, file); }
  bool OfIt(const std::string& path) const {
    if (!backup) return path.rfind(KeptPath(name), 0) == 0;
    return path == kNightRecordName || (path.find('/') == npos && path.find(".BAK") != npos);
  }
  bool Whole() const {
    PosixFileSystem fs;
    GenerationCheck check;
    const bool looked = CheckGeneration(fs, dir.PathOf(backup ? "." : KeptPath(name)), check).ok();
    return looked && (backup ? check.Whole() && check.recordOurs : check.Ours());
  }
};

enum class Stop { kKilled, kPowerCut, kFailed };

FaultPlan Plan(long nth, bool fallback, Stop stop) {
  FaultPlan plan;
  plan.nth = nth;
  plan.kill = stop == Stop::kKilled;
  plan.powerCut = stop == Stop::kPowerCut;
  plan.refuseNoReplaceFlag = fallback;
  return plan;
}

long OperationsOfTheRestore(bool fallback, bool bak) {
  Scene scene(bak);
  const std::vector<std::string> words = scene.Words();
  const RunResult run = RunInChild(
      scene.dir,
      [&words](FaultFileSystem& fs) {
        const int status = RunQuillcount(words, fs);
        StdoutWrite("[ops " + std::to_string(fs.Counted()) + "]");
        return status;
      },
      Plan(0, fallback, Stop::kFailed));
  EXPECT_EQ(run.status, 0) << run.out;
  const size_t at = run.out.rfind("[ops ");
  return at == npos ? 0 : std::stol(run.out.substr(at + 5));
}

// Which generation is live: the one that was (false) or NAME's (true),
// each with the other in NAME's directory and the record that goes with
// it; every other name as it was, and no name of a step left but what any
// night removes as left behind.
testing::AssertionResult OneOrTheOther(const Scene& scene, bool& restored) {
  const DirState now = StateOf(scene.dir.path());
  const DirState& was = scene.before;
  auto same = [&](const std::string& a, const std::string& b) {
    return now.count(a) && was.count(b) && now.at(a) == was.at(b);
  };
  const std::string record = scene.In(kNightRecordName);
  bool asBefore = true, exchanged = true;
  for (const char* base : kBases) {
    const std::string live = std::string(base) + ".BBS", kept = scene.In(std::string(base) + ".BAK");
    asBefore = asBefore && same(live, live) && same(kept, kept);
    exchanged = exchanged && same(live, kept) && same(kept, live);
  }
  if (asBefore == exchanged) return testing::AssertionFailure() << "the live names hold no one generation";
  restored = exchanged;
  std::string quoted;
  if (!now.count(record)) return testing::AssertionFailure() << record << " missing";
  if (asBefore && now.at(record).bytes != was.at(record).bytes) {
    return testing::AssertionFailure() << "the record changed:\n" << now.at(record).bytes;
  }
  if (exchanged && (!QuotedRecord(now.at(record).bytes, quoted) || quoted != was.at(record).bytes)) {
    return testing::AssertionFailure() << "the record does not quote the one before:\n" << now.at(record).bytes;
  }
  if (!scene.Whole()) return testing::AssertionFailure() << "not whole";
  for (const auto& entry : was) {
    const std::string& name = entry.first;
    const bool swapped = name.find(".BBS") != npos || scene.OfIt(name);
    if (swapped || S_ISDIR(entry.second.mode)) continue;
    if (!now.count(name) || !(now.at(name) == entry.second)) return testing::AssertionFailure() << name << " changed";
  }
  for (const auto& entry : now) {
    if (was.count(entry.first) || entry.first.rfind(".qc-power", 0) == 0) continue;  // the power-cut model's
    const bool leftover = entry.first == StagedNameOf(kNightRecordName) || entry.first == kJournalStagingName;
    if (!leftover || exchanged) return testing::AssertionFailure() << entry.first << " is there";
  }
  return testing::AssertionSuccess();
}

// After any stop and the next run's recovery, --restore=NAME puts the
// other generation live.
void ExpectTheNextRestoreFlips(const Scene& scene, bool restored) {
  const RunResult next = RunBinary(scene.dir, scene.Words());
  EXPECT_EQ(next.status, 0) << next.out;
  bool now = false;
  EXPECT_TRUE(OneOrTheOther(scene, now));
  EXPECT_NE(now, restored);
}

// Link + unlink forced; the .BAK generation (plain --restore).
class RestoreKeptSweep : public testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(RestoreKeptSweep, KilledPowerCutOrFailedAtEveryOperationOneGenerationIsLiveTheOtherKept) {
  const bool fallback = std::get<0>(GetParam()), bak = std::get<1>(GetParam());
  const long total = OperationsOfTheRestore(fallback, bak);
  ASSERT_GT(total, 20);
  for (const Stop how : {Stop::kKilled, Stop::kPowerCut, Stop::kFailed}) {
    const bool powerCut = how == Stop::kPowerCut;
    const char* const said[] = {"killed at operation ", "power cut at operation ", "failed at operation "};
    int restored = 0, notRestored = 0, completed = 0, takenBack = 0;
    for (long n = 1; n <= total + (powerCut ? 1 : 0); ++n) {
      const bool after = n > total;
      SCOPED_TRACE(said[static_cast<int>(how)] + std::to_string(n) + " of " + std::to_string(total));
      Scene scene(bak);
      const std::vector<std::string> words = scene.Words();
      const RunResult stopped = RunInChild(
          scene.dir,
          [&words, after](FaultFileSystem& fs) {
            const int status = RunQuillcount(words, fs);
            if (after) fs.CutPower();
            return status;
          },
          Plan(after ? 0 : n, fallback, how));
      ASSERT_EQ(how != Stop::kFailed && !after, stopped.killed) << stopped.out;
      const bool journal = scene.dir.Exists(kJournalName);
      const bool halfLive = LiveHalfRenamed(scene.dir);
      const RunResult next = RunInChild(scene.dir, RecoverBody, Plan(0, fallback, Stop::kFailed));
      EXPECT_EQ(next.status, 0) << next.out;
      EXPECT_EQ(next.out.find("[stop]") != npos, journal && !halfLive) << next.out;
      if (halfLive) {
        // A live file left half renamed: its rename taken back, the
        // exchange undone, and the run goes on.
        ++takenBack;
        EXPECT_NE(next.out.find("since cannot be told"), npos) << next.out;
        EXPECT_FALSE(scene.dir.Exists(kJournalName)) << next.out;
      } else if (journal) {
        ++completed;
        EXPECT_NE(next.out.find("a --restore was cut short by an earlier run"), npos) << next.out;
        if (next.out.find("All its renames were done") == npos) {
          const std::string other = bak ? "--restore was putting back, and the .BAK names the other one.\r\n"
                                        : "--restore=" + scene.name + " was putting back, and " +
                                              KeptPath(scene.name) + " the other one.\r\n";
          EXPECT_NE(next.out.find(other), npos) << next.out;
        }
      }
      bool isRestored = false;
      EXPECT_TRUE(OneOrTheOther(scene, isRestored)) << stopped.out << next.out;
      (isRestored ? restored : notRestored)++;
      // A restore that said it was done stays done; one the journal tells
      // of is completed, or undone where its rename was taken back.
      if (after || journal) {
        EXPECT_EQ(isRestored, !halfLive);
      }
      ExpectTheNextRestoreFlips(scene, isRestored);
    }
    EXPECT_GT(restored, 0);
    EXPECT_GT(notRestored, 0);
    EXPECT_GT(completed, how == Stop::kFailed ? 0 : 5);
    EXPECT_EQ(takenBack, fallback && how == Stop::kKilled ? kPairCount : 0);
  }
}

std::string RenameWay(const testing::TestParamInfo<std::tuple<bool, bool>>& way) {
  return std::string(std::get<0>(way.param) ? "LinkUnlink" : "Renameat2") + (std::get<1>(way.param) ? "Bak" : "Kept");
}

INSTANTIATE_TEST_SUITE_P(RenameWays, RestoreKeptSweep, testing::Combine(testing::Bool(), testing::Bool()),
                         RenameWay);

}  // namespace
}  // namespace test
}  // namespace qc
