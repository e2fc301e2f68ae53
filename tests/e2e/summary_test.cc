// The summary a run ends with: its counts are what the files show the run
// did, its settings line shows the values in force with the defaults and
// the mistyped words, and its last line says what became of the swap.
#include <time.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/summary.h"

namespace qc {
namespace test {
namespace {

std::string Now() {
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Under Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5, every count at
// work and no two alike, so that no count can stand in for another: 15
// read, 4 deleted for level, 2 for idle days (one of them for both), 1
// untouchable, 5 level changes, 6 flag changes, 3 listed.
std::vector<std::string> Fixture() {
  const UserFields users[] = {
      // Deleted: Kil5 (at the level is enough), Del30, both rules.
      UserCalled("Low Level", 0, 4, 5, 5),
      UserCalled("Twit", 0, 1, 5, 5),
      UserCalled("Twit Two", 0, 5, 5, 5),
      UserCalled("Gone Away", 60, 20, 5, 5),
      UserCalled("Both Ways", 60, 2, 5, 5),
      // A1: untouchable, however high its ratio.
      UserCalled("The Sysop", 0, 100, 900, 1, 0, 0x01),
      // Within the limit with D4 on already: Lnor alone.
      UserCalled("Level Only", 0, 30, 3, 2, 0, 0, 0, 0x08),
      UserCalled("Demoted", 0, 40, 3, 2, 0, 0, 0, 0x08),
      // Within the limit at Lnor: D4 switched on alone.
      UserCalled("Flag Only", 0, 20, 3, 2),
      UserCalled("Flag Two", 0, 20, 3, 2),
      // Ratio 1: Lvip and D4.
      UserCalled("Bonus Poster", 0, 20, 11, 11),
      // Listed: ratio 6 (Llow, C5, a bar); no message below Llow (C5 only);
      // no message above it (Llow, C5).
      UserCalled("Over The Limit", 0, 25, 30, 5),
      UserCalled("Never Posted", 0, 10, 40, 0),
      UserCalled("Lurker", 0, 12, 20, 0),
      UserCalled("Nothing Happens", 0, 20, 3, 2, 0, 0, 0, 0x08),
  };
  std::vector<std::string> records;
  for (const UserFields& user : users) records.push_back(MakeUserRecord(user));
  return records;
}

const std::vector<std::string> kRules = {"Ram3", "Llow10", "Lnor20", "Lvip50",
                                         "FnorD4", "FlowC5", "Del30", "Kil5"};

std::string NameOf(const std::string& record) {
  return record.substr(1, static_cast<unsigned char>(record[0]));
}

// What the files after a run, and the records before it, say the run did,
// under the summary's labels.
std::map<std::string, long> CountsFromTheFiles(const BbsDir& dir,
                                               const std::vector<std::string>& before,
                                               const std::string& console) {
  const std::string log = dir.Read("RATIO.LOG");
  const std::string after = dir.Read("USERS.BBS");
  std::map<std::string, long> counts;
  counts["users read"] = static_cast<long>(before.size());
  // The users left in the new USERS.BBS, and those that went.
  counts["users kept"] = static_cast<long>(after.size() / 158);
  counts["deleted in all"] = counts["users read"] - counts["users kept"];
  counts["deleted for level"] =
      static_cast<long>(CountOf(log, "> Security Level too low - Deleted"));
  counts["deleted for idle days"] =
      static_cast<long>(CountOf(log, "> Too many days since last call - Deleted"));
  // Kept users are logged with their result; untouchable ones get no
  // console line.
  const long kept = static_cast<long>(after.size() / 158);
  EXPECT_EQ(static_cast<long>(CountOf(log, " - Level: ")), kept);
  counts["untouchable"] = kept - static_cast<long>(CountOf(console, "> User : "));
  long levelChanges = 0, flagChanges = 0;
  size_t next = 0;
  for (const std::string& old : before) {
    if (next * 158 >= after.size()) break;
    const std::string now = after.substr(next * 158, 158);
    if (NameOf(now) != NameOf(old)) continue;  // deleted
    ++next;
    levelChanges += now.substr(132, 2) != old.substr(132, 2);
    flagChanges += now.substr(120, 4) != old.substr(120, 4);
  }
  EXPECT_EQ(static_cast<long>(next), kept) << "every kept user is one of the users read";
  counts["level changes"] = levelChanges;
  counts["flag changes"] = flagChanges;
  // Every row of the plain bulletin but the title, the scale and the
  // footer is a listed user's.
  counts["listed in the bulletins"] =
      static_cast<long>(CountOf(dir.Read("quills.asc"), "\r\n\xB3 ")) - 3;
  return counts;
}

TEST(Summary, CountsAreWhatTheFilesShowAndTheSettingsWhatTheRunUsed) {
  const struct {
    const char* label;
    std::vector<std::string> words;
    std::string settings;
    std::string modes;
    std::string passedOver;
  } cases[] = {
      {"the nightly rules", With(kRules, {"Log"}),
       "Ram3 Llow10 Lnor20 Lvip50 Kil5 Del30 FnorD4 FlowC5 FvipA1(default) Log",
       "level changes on, flag switching on", "none"},
      // Mistyped: Kil and Ram without their numbers fall back to their
      // defaults (so Low Level stays), "Del 30" is two words, and the
      // later Ram5 loses to the first Ram word.
      {"mistyped words",
       {"Ram=3", "Llow10", "Lnor20", "Lvip50", "FnorD4", "FlowC5", "Del", "30", "Kill5", "Log",
        "Ram5", "--max-delete=50%"},
       "Ram10(default) Llow10 Lnor20 Lvip50 Kil0(default) Del1000(default) FnorD4 FlowC5 "
       "FvipA1(default) Log",
       "level changes on, flag switching on, --max-delete=50%",
       "Ram=3 (Ram without a number), Del (Del without a number), 30 (not an option word), "
       "Kill5 (Kil without a number), Ram5 (Ram=3 comes first)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir;
    const std::vector<std::string> before = Fixture();
    WriteUserBase(dir, before);
    const std::string started = Now();
    const RunResult run = RunBinary(dir, c.words);
    const std::string ended = Now();
    ASSERT_EQ(run.status, 0) << run.out;

    const Summary summary = ParseSummary(run.err);
    ASSERT_TRUE(summary.found) << run.err;
    EXPECT_EQ(summary.start, run.err.find("\n\n", run.err.find("\xE2\x94\xBC")) + 2)
        << "the summary follows the closing mark";
    EXPECT_LE(started, summary.when);
    EXPECT_LE(summary.when, ended);
    EXPECT_EQ(summary.head, "Summary of the run");
    EXPECT_EQ(summary.settings, c.settings);
    EXPECT_EQ(summary.modes, c.modes);
    EXPECT_EQ(summary.passedOver, c.passedOver);
    EXPECT_EQ(summary.swap,
              "done: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold this run's user base");
    const std::map<std::string, long> fromFiles =
        CountsFromTheFiles(dir, before, run.err.substr(0, summary.start));
    EXPECT_EQ(summary.counts, fromFiles);
    const OutcomeSeen outcome = ParseOutcome(run.err);
    EXPECT_TRUE(outcome.found) << run.err;
    EXPECT_EQ(outcome.text, "swapped, " + std::to_string(fromFiles.at("deleted in all")) +
                                " deleted, " + std::to_string(fromFiles.at("users kept")) +
                                " kept");
    if (c.passedOver == "none") {
      const std::map<std::string, long> designed = {
          {"users read", 15},   {"deleted for level", 4}, {"deleted for idle days", 2},
          {"deleted in all", 5}, {"users kept", 10},
          {"untouchable", 1},   {"level changes", 5},     {"flag changes", 6},
          {"listed in the bulletins", 3},
      };
      EXPECT_EQ(fromFiles, designed) << "the fixture no longer shows what it is made for";
    }
  }
}

// Every run that read the user base says what became of the swap; a run
// that stopped before it read the whole user base has no summary.
const BbsDir* g_hookDir = nullptr;
void AnotherWriterBeforeTheSwap(const char* point) {
  if (std::string(point) == "before-swap") {
    g_hookDir->Write("USERS.BBS", g_hookDir->Read("USERS.BBS") + std::string(158, 'n'));
  }
}

void AnotherWriterBeforeTheLastPair(const char* point) {
  if (std::string(point) == "before-pair-3") {
    g_hookDir->Write("USERSXI.BBS", g_hookDir->Read("USERSXI.BBS") + std::string(253, 'n'));
  }
}

void StagedFileGoneBeforeTheSwap(const char* point) {
  if (std::string(point) == "before-swap") g_hookDir->Remove("USERS.BAK.qc-new");
}

void KeptNameBeforeTheSwap(const char* point) {
  if (std::string(point) == "before-swap") g_hookDir->Write("LASTREAD.BAK.qc-old", "x");
}

void MaintTmpBeforeTheSwap(const char* point) {
  if (std::string(point) == "before-swap") g_hookDir->Write("MAINT.TMP", "x");
}

TEST(Summary, SaysWhatBecameOfTheSwapAfterEveryStopThatReadTheUserBase) {
  FaultPlan failedWrite;
  failedWrite.kind = OpKind::kWrite;
  failedWrite.pathPart = "USERSXI.BAK";
  failedWrite.nth = 1;
  FaultPlan failedRename;
  failedRename.kind = OpKind::kRename;
  failedRename.nth = 4;
  FaultPlan failedJournal = failedWrite;
  failedJournal.pathPart = "quillcount.journal";
  FaultPlan everyRenameFails = failedRename;  // the undo too
  everyRenameFails.persist = true;
  FaultPlan failedPlanStat;  // the commit's look at a name it plans with
  failedPlanStat.kind = OpKind::kStat;
  failedPlanStat.pathPart = "USERS.BAK.qc-old";
  failedPlanStat.nth = 2;  // after the look for a kept backup left over
  FaultPlan failedCheckStat = failedPlanStat;  // the commit's check of a live file
  failedCheckStat.pathPart = "USERS.BBS";
  failedCheckStat.nth = 3;  // after the check before the swap and the plan's look
  const struct {
    const char* label;
    std::vector<std::string> extra;
    void (*spoil)(const BbsDir&);
    FaultPlan plan;
    TestHook hook;
    int status;
    const char* swap;  // null: no summary
  } cases[] = {
      {"--max-delete guard", {"--max-delete=2"}, nullptr, FaultPlan(), nullptr, 1,
       "nothing was swapped: the run would delete 5 of 15 users, more than --max-delete=2 allows"},
      {"lost update", {}, nullptr, FaultPlan(), AnotherWriterBeforeTheSwap, 1,
       "nothing was swapped: the BBS wrote to its user base during the run"},
      {"write failure", {}, nullptr, failedWrite, nullptr, 1,
       "nothing was swapped: a file could not be written"},
      {"MAINT.TMP appearing during the run", {}, nullptr, FaultPlan(), MaintTmpBeforeTheSwap, 255,
       "nothing was swapped: MAINT.TMP is present"},
      {"rename failed and undone", {}, nullptr, failedRename, nullptr, 255,
       "nothing was swapped: unable to rename USERS.BAK to USERS.BBS, and the swap was undone"},
      {"swap journal not written", {}, nullptr, failedJournal, nullptr, 1,
       "nothing was swapped: unable to write quillcount.journal"},
      {"lost update between the pairs", {}, nullptr, FaultPlan(), AnotherWriterBeforeTheLastPair,
       1, "nothing was swapped: the BBS wrote to its user base during the run"},
      {"a name of the commit not looked at", {}, nullptr, failedPlanStat, nullptr, 1,
       "nothing was swapped: unable to stat USERS.BAK.qc-old"},
      {"a live file not looked at in the commit", {}, nullptr, failedCheckStat, nullptr, 1,
       "nothing was swapped: unable to stat USERS.BBS"},
      {"this run's staged file gone at the commit", {}, nullptr, FaultPlan(),
       StagedFileGoneBeforeTheSwap, 1, "nothing was swapped: a file of this run was missing"},
      {"a .qc-old name in the way of the commit", {}, nullptr, FaultPlan(), KeptNameBeforeTheSwap,
       1, "nothing was swapped: LASTREAD.BAK.qc-old is in the way"},
      {"rename failed and not undone", {}, nullptr, everyRenameFails, nullptr, 255,
       "cut short: unable to rename USERS.BAK to USERS.BBS, and it could not be undone (unable to "
       "rename MAINT.TMP back to USERS.BBS); "
       "quillcount.journal is kept, and the next run completes the swap (see above)"},
      {"failed open", {}, [](const BbsDir& d) { d.Remove("USERSXI.BBS"); }, FaultPlan(), nullptr,
       1, nullptr},
      {"MAINT.TMP present", {}, [](const BbsDir& d) { d.Write("MAINT.TMP", "x"); }, FaultPlan(),
       nullptr, 255, nullptr},
      {"inconsistent user base", {},
       [](const BbsDir& d) { d.Write("LASTREAD.BBS", d.Read("LASTREAD.BBS").substr(400)); },
       FaultPlan(), nullptr, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir;
    WriteUserBase(dir, Fixture());
    if (c.spoil) c.spoil(dir);
    g_hookDir = &dir;
    const RunResult run = RunInChild(dir, With(kRules, c.extra), c.plan, c.hook);
    EXPECT_EQ(run.status, c.status) << run.out;
    const Summary summary = ParseSummary(run.err);
    if (!c.swap) {
      EXPECT_FALSE(summary.found) << run.err;
      continue;
    }
    ASSERT_TRUE(summary.found) << run.err;
    EXPECT_EQ(summary.swap, c.swap);
    EXPECT_EQ(summary.counts.at("users read"), 15);
  }
}

// A dry run ends with the same block, its head saying that nothing was
// written, and the status the real run would have.
TEST(Summary, DryRunHasTheSameBlockAndTheRealRunsStatus) {
  for (const char* guard : {"--max-delete=4", "--max-delete=5"}) {
    SCOPED_TRACE(guard);
    BbsDir dir;
    WriteUserBase(dir, Fixture());
    const RunResult dry = RunBinary(dir, With(kRules, {"--dry-run", guard, "Lvip"}));
    const bool stops = std::string(guard) == "--max-delete=4";
    EXPECT_EQ(dry.status, stops ? 1 : 0);
    const Summary summary = ParseSummary(dry.err);
    ASSERT_TRUE(summary.found) << dry.err;
    EXPECT_EQ(summary.head, "Dry run: no file was written, nothing was swapped.");
    EXPECT_EQ(summary.settings,
              "Ram3 Llow10 Lnor20 Lvip50 Kil5 Del30 FnorD4 FlowC5 FvipA1(default) Log-(default)");
    EXPECT_EQ(summary.modes, std::string("level changes on, flag switching on, --dry-run, ") + guard);
    EXPECT_EQ(summary.passedOver, "Lvip (Lvip50 comes first)");
    EXPECT_EQ(summary.swap, "") << "a dry run has no swap line";
    EXPECT_EQ(summary.after, (std::vector<std::string>{
                                 std::string(guard) +
                                 (stops ? ": would stop the run" : ": would let the run swap") +
                                 " (5 users deleted)"}));
    EXPECT_EQ(summary.counts.at("users read"), 15);
    EXPECT_EQ(summary.counts.at("deleted for level"), 4);
    EXPECT_EQ(summary.counts.at("deleted for idle days"), 2);
  }
}

// Where the bulletins went, so that a sysop sees it without reading
// CONFIG.RA: named when a swap put them in place, or when a dry run ends as
// a swapping night would; a night that puts nothing in place names none.
TEST(Summary, NamesTheTwoBulletinsWhereTheyWereWrittenOrWouldBe) {
  struct Case {
    const char* textPath;
    std::vector<std::string> words;  // besides kRules
    const char* bulletins;           // the line's value; "" for no line
  };
  const Case cases[] = {
      {"", {}, "wrote quills.asc and quills.ans"},
      {"txt\\", {}, "wrote txt/quills.asc and txt/quills.ans"},
      {"txt\\pre", {}, "wrote txt/prequills.asc and txt/prequills.ans"},
      {"txt\\", {"--text-dir=out"}, "wrote out/quills.asc and out/quills.ans"},
      {"txt\\", {"--dry-run"}, "would write txt/quills.asc and txt/quills.ans"},
      {"", {"--max-delete=4"}, ""},
      {"", {"--max-delete=4", "--dry-run"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.textPath) + (c.words.empty() ? "" : " " + c.words[0]));
    BbsDir dir;
    WriteUserBase(dir, Fixture());
    dir.Write("CONFIG.RA", MakeConfig(c.textPath));
    dir.MakeSubdir("txt");
    dir.MakeSubdir("out");
    const RunResult run = RunBinary(dir, With(kRules, c.words));
    const Summary summary = ParseSummary(run.err);
    ASSERT_TRUE(summary.found) << run.err;
    EXPECT_EQ(summary.bulletins, c.bulletins) << run.err;
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
