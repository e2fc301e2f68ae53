// The night as the sysop finds it in the log cron appends to: every way a
// run ends closes with one dated outcome line at column 0; --quiet leaves
// out only the line per user; the summary warns of settings that are almost
// surely a slip; --wait waits for a lock another process holds.
#include <time.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/lock_holder.h"
#include "support/summary.h"

namespace qc {
namespace test {
namespace {

// Six users: Kil5 deletes one, Del30 another, the sysop is untouchable.
std::vector<std::string> Users() {
  std::vector<std::string> users;
  for (const UserFields& fields :
       {UserCalled("Low One", 0, 3, 5, 5), UserCalled("Idle One", 60, 20, 5, 5),
        UserCalled("Regular", 0, 20, 3, 2), UserCalled("Poster", 0, 20, 11, 11),
        UserCalled("Lurker", 0, 12, 20, 0), UserCalled("Sysop", 0, 100, 900, 1, 0, 0x01)}) {
    users.push_back(MakeUserRecord(fields));
  }
  return users;
}

const std::vector<std::string> kRules = {"Ram3", "Llow10", "Lnor20", "Lvip50",
                                         "Del30", "Kil5",  "Log"};

void MakeBbs(const BbsDir& dir) { WriteUserBase(dir, Users()); }

// Lines of a log that begin with a date: what `grep -c '^20[0-9][0-9]-'`
// counts.
size_t DatedLines(const std::string& log) {
  static const std::regex kDated("^20[0-9][0-9]-.*");
  size_t count = 0;
  for (const std::string& line : ConsoleLines(log)) count += std::regex_match(line, kDated);
  return count;
}

struct EndCase {
  const char* label;
  void (*setup)(const BbsDir& dir);
  std::vector<std::string> words;
  bool lockHeld;
  int status;
  std::string outcome;
};

TEST(NightInTheLog, EveryWayARunEndsClosesWithItsOutcomeLine) {
  auto none = [](const BbsDir&) {};
  const EndCase cases[] = {
      {"swapped", none, kRules, false, 0, "swapped, 2 deleted, 4 kept"},
      {"dry run", none, With(kRules, {"--dry-run"}), false, 0,
       "dry run: would swap, 2 deleted, 4 kept"},
      {"guard", none, With(kRules, {"--max-delete=1"}), false, 1,
       "stopped by the guard, 2 of 6 users to delete"},
      {"guard, dry run", none, With(kRules, {"--max-delete=1", "--dry-run"}), false, 1,
       "dry run: stopped by the guard, 2 of 6 users to delete"},
      {"MAINT.TMP", [](const BbsDir& d) { d.Write("MAINT.TMP", "left"); }, kRules, false, 255,
       "refused: MAINT.TMP"},
      {"MAINT.TMP, dry run", [](const BbsDir& d) { d.Write("MAINT.TMP", "left"); },
       With(kRules, {"--dry-run"}), false, 255, "dry run: refused: MAINT.TMP"},
      {"no USERS.BBS", [](const BbsDir& d) { d.Remove("USERS.BBS"); }, kRules, false, 1,
       "stopped: unable to open USERS.BBS"},
      {"no CONFIG.RA", [](const BbsDir& d) { d.Remove("CONFIG.RA"); }, kRules, false, 1,
       "stopped: unable to open CONFIG.RA"},
      {"a directory at USERS.BAK", [](const BbsDir& d) { d.MakeSubdir("USERS.BAK"); }, kRules,
       false, 1, "stopped: unable to open USERS.BAK"},
      {"bulletin directory not there",
       [](const BbsDir& d) { d.Write("CONFIG.RA", MakeConfig("nowhere\\")); }, kRules, false, 1,
       "stopped: unable to create nowhere/quills.asc.qc-new"},
      {"inconsistent",
       [](const BbsDir& d) { d.Write("LASTREAD.BBS", d.Read("LASTREAD.BBS").substr(10)); }, kRules,
       false, 1, "stopped: the user base is inconsistent"},
      {"lock held", none, kRules, true, 1, "stopped: the directory is locked by another process"},
      {"unknown dash word", none, With(kRules, {"--bogus"}), false, 2,
       "refused: the command line (--bogus)"},
      {"number out of range", none, {"Del40000"}, false, 2,
       "refused: the command line (Del40000)"},
      {"--restore with no backups", none, {"--restore"}, false, 1,
       "restore refused: USERS.BAK is missing"},
      {"--restore after a night",
       [](const BbsDir& d) { ASSERT_EQ(RunBinary(d, kRules).status, 0); }, {"--restore"}, false, 0,
       "restored the other generation"},
  };
  std::string log;  // every night's console, as cron appends it
  size_t nights = 0;
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir;
    MakeBbs(dir);
    c.setup(dir);
    RunResult run;
    if (c.lockHeld) {
      LockHolder holder(dir.path(), 30);
      run = RunBinary(dir, c.words);
    } else {
      run = RunBinary(dir, c.words);
    }
    EXPECT_EQ(run.status, c.status) << run.out;
    const OutcomeSeen outcome = ParseOutcome(run.err);
    ASSERT_TRUE(outcome.found) << "the last line is the outcome line:\n" << run.err;
    EXPECT_EQ(outcome.text, c.outcome);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.count, 1u) << run.err;
    log += run.err;
    ++nights;
  }

  // A swap cut short after its commit point: the journal is kept, and the
  // next night completes it and stops there (that swap was the cut-short
  // night's).
  BbsDir cut;
  MakeBbs(cut);
  FaultPlan plan;
  plan.kind = OpKind::kRename;
  plan.pathPart = "quills.asc";
  plan.nth = 1;
  const RunResult cutShort = RunInChild(cut, kRules, plan);
  EXPECT_EQ(cutShort.status, 255) << cutShort.out;
  EXPECT_EQ(ParseOutcome(cutShort.err).text,
            "swap cut short: unable to rename quills.asc.qc-new to quills.asc; the next run "
            "completes it");
  ASSERT_TRUE(cut.Exists("quillcount.journal"));
  const RunResult completed = RunBinary(cut, kRules);
  EXPECT_EQ(completed.status, 0) << completed.out;
  char today[16];
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(today, sizeof today, "%Y-%m-%d", &local);
  EXPECT_EQ(ParseOutcome(completed.err).text, std::string("completed the swap cut short on ") + today);
  log += cutShort.err + completed.err;
  nights += 2;

  EXPECT_EQ(DatedLines(log), nights) << "one dated line per night:\n" << log;

  // The usage text, --help and --version are no night.
  BbsDir empty;
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{}, {"--help"}, {"--version"}}) {
    const RunResult run = RunBinary(empty, words);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(DatedLines(run.out + run.err), 0u) << run.out << run.err;
  }
}

// With standard output and error in one file (2>&1), as cron logs are
// written, the outcome line still starts a line of its own and is the last.
TEST(NightInTheLog, OutcomeLineStartsALineWhenBothChannelsShareAFile) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "a stop" : "a swap");
    BbsDir dir;
    MakeBbs(dir);
    if (stop) dir.Remove("USERSXI.BBS");
    const RunResult run = RunBinaryIn(dir.path(), kRules, [] { dup2(1, 2); });
    EXPECT_EQ(run.status, stop ? 1 : 0);
    const OutcomeSeen outcome = ParseOutcome(run.out);
    EXPECT_TRUE(outcome.found) << run.out;
    EXPECT_EQ(outcome.count, 1u);
    EXPECT_EQ(DatedLines(run.out), 1u) << run.out;
  }
}

// --quiet on the sample: every file, standard output and the summary as
// without it, and no line per user; a quiet dry run has none either.
TEST(NightInTheLog, QuietLeavesOutTheLinePerUserAndNothingElse) {
  const std::vector<std::string> rules = {"Ram3",   "Llow10", "Lnor20", "Lvip50", "FnorD4",
                                          "FlowC5", "Del30",  "Kil5",   "Log"};
  BbsDir loud, quiet;
  for (const BbsDir* dir : {&loud, &quiet}) {
    const RunResult made = RunProgram({SAMPLE_GENERATOR, dir->path()});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  const RunResult shown = RunBinary(loud, rules);
  const RunResult kept = RunBinary(quiet, With(rules, {"--quiet"}));
  ASSERT_EQ(shown.status, 0) << shown.out;
  ASSERT_EQ(kept.status, 0) << kept.out;
  EXPECT_NE(shown.err.find("> User"), std::string::npos);
  EXPECT_EQ(kept.err.find("> User"), std::string::npos) << kept.err;

  EXPECT_EQ(kept.out, shown.out);
  ASSERT_EQ(quiet.List(), loud.List());
  // The night's record holds each run's own time and the times of the
  // files it read.
  auto timeless = [](const std::string& record) {
    return std::regex_replace(record, std::regex("(night: +|modified )[0-9: .-]+"), "$1WHEN");
  };
  for (const std::string& name : loud.List()) {
    if (name == "QCNIGHT.TXT") {
      EXPECT_EQ(timeless(quiet.Read(name)), timeless(loud.Read(name)));
    } else {
      EXPECT_TRUE(quiet.Read(name) == loud.Read(name)) << name;
    }
  }
  // The summary and the outcome line, each run's times left out.
  auto tail = [](const RunResult& run) {
    const Summary summary = ParseSummary(run.err);
    EXPECT_TRUE(summary.found) << run.err;
    std::string text = run.err.substr(summary.start);
    text = std::regex_replace(text, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}"), "WHEN");
    return text;
  };
  EXPECT_EQ(tail(kept), tail(shown));
  EXPECT_FALSE(ParseSummary(kept.err).counts.empty());

  const RunResult dry = RunBinary(quiet, With(rules, {"--quiet", "--dry-run"}));
  EXPECT_EQ(dry.status, 0) << dry.out;
  EXPECT_EQ(dry.err.find("> User"), std::string::npos) << dry.err;
  EXPECT_TRUE(ParseSummary(dry.err).found);
}

// Settings the rules allow but that wipe the base: the run does what they
// compute, and its summary (a dry run's too) says to take care, naming the
// guard. The nightly rules get no such line.
TEST(NightInTheLog, TakeCareLinesForSettingsThatAreAlmostSurelyASlip) {
  const struct {
    const char* label;
    std::vector<std::string> words;
    std::vector<std::string> lines;  // the take-care lines, each without "take care: "
    long kept;                       // users in the new USERS.BBS
  } cases[] = {
      {"nightly rules", kRules, {}, 4},
      {"negative Del", {"Del-5"},
       {"Del-5 deletes every user not exempt from the idle rule; --max-delete=N limits a run"}, 0},
      {"negative Lnor", {"Lnor-20"},
       {"Lnor-20 gives a negative level, which the next run's Kil0 deletes; --max-delete=N "
        "limits a run"},
       6},
      {"Kil above every level", {"Kil100"},
       {"Kil100 is at or above the level of every user (100 the highest); --max-delete=N "
        "limits a run"},
       0},
      {"negative Ram", {"Ram-3"},
       {"Ram-3 makes every user a high-ratio user; --max-delete=N limits a run"}, 6},
      {"flag numbers outside 1-8", {"FnorD9", "FlowC9", "FvipD9"},
       {"FnorD9 names no flag (a flag is 1 to 8): it switches none; --max-delete=N limits a run",
        "FlowC9 names no flag (a flag is 1 to 8): it switches none; --max-delete=N limits a run",
        "FvipD9 names no flag (a flag is 1 to 8): no user is untouchable; --max-delete=N limits "
        "a run"},
       6},
      {"a dash option given twice", {"--max-delete=30", "--max-delete=10"},
       {"--max-delete=10 is passed over: --max-delete=30 comes first and is used; "
        "--max-delete=N limits a run"},
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const bool dryRun : {true, false}) {
      SCOPED_TRACE(dryRun ? "dry run" : "real run");
      BbsDir dir;
      MakeBbs(dir);
      const RunResult run = RunBinary(dir, dryRun ? With(c.words, {"--dry-run"}) : c.words);
      EXPECT_EQ(run.status, 0) << run.out;
      const Summary summary = ParseSummary(run.err);
      ASSERT_TRUE(summary.found) << run.err;
      std::vector<std::string> lines;
      for (const std::string& line : summary.after) {
        if (line.rfind("take care: ", 0) == 0) lines.push_back(line.substr(11));
      }
      EXPECT_EQ(lines, c.lines);
      EXPECT_EQ(summary.counts.at("users kept"), c.kept);
      if (!dryRun) {
        EXPECT_EQ(dir.Read("USERS.BBS").size(), static_cast<size_t>(c.kept) * 158);
      }
    }
  }
}

// A trailing part of a record in a file of the user base is left out of
// the new base, and the summary says so.
TEST(NightInTheLog, SummarySaysATrailingPartOfARecordWasLeftOut) {
  BbsDir dir;
  MakeBbs(dir);
  dir.Write("USERS.BBS", dir.Read("USERS.BBS") + std::string(50, 'x'));
  dir.Write("USERSXI.BBS", dir.Read("USERSXI.BBS") + std::string(7, 'y'));
  const RunResult run = RunBinary(dir, kRules);
  ASSERT_EQ(run.status, 0) << run.out;
  const Summary summary = ParseSummary(run.err);
  EXPECT_EQ(summary.after,
            (std::vector<std::string>{
                "left out: the last 50 bytes of USERS.BBS, a part of a record",
                "left out: the last 7 bytes of USERSXI.BBS, a part of a record"}));
  EXPECT_EQ(dir.Read("USERS.BBS").size(), 4u * 158);
  EXPECT_EQ(dir.Read("USERSXI.BBS").size() % 253, 0u);
}

// `flock DIR quillcount ...`: the run inherits the lock flock(1) holds and
// runs under it; with the descriptor closed first (-o), the lock is another
// process's and the run is refused.
TEST(NightInTheLog, RunStartedByFlockOnItsDirectoryRunsUnderThatLock) {
  if (!HaveProgram("flock")) GTEST_SKIP() << "flock(1) is not installed";
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "flock -o" : "flock");
    BbsDir dir;
    MakeBbs(dir);
    std::vector<std::string> argv = {"flock"};
    if (closed) argv.push_back("-o");
    argv.push_back(dir.path());
    argv.push_back(QUILLCOUNT_BINARY);
    argv.insert(argv.end(), kRules.begin(), kRules.end());
    const RunResult held = RunChild(dir.path(), nullptr, [&argv] { return Exec(argv); });
    EXPECT_EQ(held.status, closed ? 1 : 0) << held.out;
    EXPECT_EQ(ParseOutcome(held.err).text,
              closed ? "stopped: the directory is locked by another process"
                     : "swapped, 2 deleted, 4 kept");
  }
}

// --wait: one line that it waits, then the run once the holder lets go;
// with a number, the lock message and status 1 once that long has passed.
TEST(NightInTheLog, WaitWaitsForTheLockOrGivesUpAfterItsSeconds) {
  {
    BbsDir dir;
    MakeBbs(dir);
    LockHolder holder(dir.path(), 2);
    const time_t started = time(nullptr);
    const RunResult run = RunBinary(dir, With(kRules, {"--wait"}));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_GE(time(nullptr) - started, 1);
    EXPECT_EQ(CountOf(run.out, "is locked by another process: waiting for it.\r\n"), 1u) << run.out;
    EXPECT_EQ(ParseOutcome(run.err).text, "swapped, 2 deleted, 4 kept");
  }
  {
    BbsDir dir;
    MakeBbs(dir);
    const std::string before = dir.Read("USERS.BBS");
    LockHolder holder(dir.path(), 3);
    const RunResult run = RunBinary(dir, With(kRules, {"--wait=1"}));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(CountOf(run.out, "waiting for it, at most 1 second.\r\n"), 1u) << run.out;
    EXPECT_NE(run.out.find(" is locked by another process: a run of\r\nquillcount, or another "
                           "job holding it with flock(1). Nothing was opened or changed."),
              std::string::npos)
        << run.out;
    EXPECT_EQ(ParseOutcome(run.err).text, "stopped: the directory is locked by another process");
    EXPECT_EQ(dir.Read("USERS.BBS"), before);
    EXPECT_FALSE(dir.Exists("USERS.BAK"));
  }
  {
    // Bulletins of their own directory, held by another BBS's run.
    BbsDir dir, text;
    MakeBbs(dir);
    dir.Write("CONFIG.RA", MakeConfig(text.path() + "/"));
    LockHolder holder(text.path(), 1);
    const RunResult run = RunBinary(dir, With(kRules, {"--wait"}));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(CountOf(run.out, "\r\nThe bulletin directory " + text.path() +
                                   "/ is locked by another process: waiting for it.\r\n"),
              1u)
        << run.out;
    EXPECT_TRUE(text.Exists("quills.asc"));
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
