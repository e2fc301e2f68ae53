// --generations as the sysop and a script see it: one LF line per
// generation on standard output, newest first, the .BAK one first, each
// said whole or why not; nothing changed, a shared lock only; refused
// beside any word but --wait.
#include <sys/stat.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/dir_state.h"
#include "support/lines.h"
#include "support/lock_holder.h"
#include "userbase/night_facts.h"

namespace qc {
namespace test {
namespace {

// Checks the list of backup generations by running the program on a directory filled by the sample
// generator. Apart from the refusal of extra words, each test runs a night with these rules, which
// leaves the three .BAK files and a night record. The test then bends the directory into the state
// it is about, takes a StateOf snapshot, lists, and compares. That order matters: a snapshot taken
// before the set-up was finished would blame the list for the test's own changes. Expected lines
// for whole generations come from WholeLine, which works from the record and the size of
// USERS.BAK.
const std::vector<std::string> kRules = {"Ram3", "Llow10", "Lnor20", "Del30", "Kil5", "Log"};

// Returns void because ASSERT_EQ needs it. A failed ASSERT here ends only this helper: the test is
// marked failed but goes on to its next statement.
void MakeSample(const BbsDir& dir) {
  const RunResult made = RunProgram({SAMPLE_GENERATOR, dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
}

// Each call starts its own sh, so a cd does not last into the next call. Steps joined with && stop
// at the first failure, and that status is what the ASSERT sees.
void Shell(const std::string& command) {
  const RunResult done = RunProgram({"sh", "-c", command});
  ASSERT_EQ(done.status, 0) << command << "\n" << done.err;
}

// What the list says of a whole generation whose record is `record`:
// worked out from the record's own words and the files, not from the list.
std::string WholeLine(const std::string& name, const std::string& record, const std::string& usersBak) {
  NightFacts facts;
  // EXPECT rather than ASSERT, since a function that returns a string cannot use the fatal form.
  EXPECT_TRUE(ParseNightFacts(record, facts)) << record;
  struct stat st;
  EXPECT_EQ(stat(usersBak.c_str(), &st), 0) << usersBak;
  const long users = static_cast<long>(st.st_size) / 158;  // a USERS.BBS record
  // The backup is the user base as the night read it, deleted users included, so its size must
  // agree with the record's count of users read: 21 users are 21 * 158 = 3318 bytes.
  EXPECT_EQ(users, facts.usersRead);
  // The name fills a column of 13: "BAK" gets ten blanks, "20261230.1" three. A name longer than
  // 13 would make the unsigned subtraction wrap round.
  std::string line = name + std::string(13 - name.size(), ' ');
  return line + facts.night + "  " + std::to_string(users) + " users  " + std::to_string(facts.deleted) +
         " deleted  whole\n";
}

TEST(GenerationsList, NoneBeforeTheFirstNightThenTheBackupGeneration) {
  BbsDir dir;
  MakeSample(dir);
  RunResult listed = RunBinary(dir, {"--generations"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "") << "no header, no banner";
  EXPECT_NE(listed.err.find("quillcount: listed 0 generations (status 0)"), std::string::npos) << listed.err;
  EXPECT_EQ(listed.err.find("quillcount.journal"), std::string::npos) << "no journal, no word of one";

  const RunResult night = RunBinary(dir, kRules);
  ASSERT_EQ(night.status, 0) << night.out;
  const DirState before = StateOf(dir.path());
  // Also shows that --wait, the one word allowed beside --generations, leaves the list itself as
  // it is.
  listed = RunBinary(dir, {"--generations", "--wait"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, WholeLine("BAK", dir.Read(kNightRecordName), dir.PathOf("USERS.BAK")));
  // Fixed numbers, as a check on WholeLine: were the record and the file wrong in the same way,
  // the comparison above would still pass.
  EXPECT_NE(listed.out.find(" 21 users  4 deleted  whole\n"), std::string::npos)
      << "the sample's night: " << listed.out;
  EXPECT_NE(listed.err.find("quillcount: listed 1 generation (status 0)"), std::string::npos) << listed.err;
  ExpectSameState(before, StateOf(dir.path()));
}

// Kept generations laid out by hand as a keeping night leaves them, and the
// ways one can be other than whole.
TEST(GenerationsList, NewestFirstEachWholeOrWhyNotAndNothingChanged) {
  BbsDir dir;
  MakeSample(dir);
  ASSERT_EQ(RunBinary(dir, kRules).status, 0);
  const std::string kept = dir.PathOf("QCKEPT");
  // Read before the move below, because the second night writes a record of its own under the same
  // name.
  const std::string firstRecord = dir.Read(kNightRecordName);
  Shell("cd '" + dir.path() + "' && mkdir -p QCKEPT/20270101 && mv USERS.BAK LASTREAD.BAK USERSXI.BAK " +
        kNightRecordName + " QCKEPT/20270101/");
  // The first night's backups have just been moved away, so this night leaves a second generation
  // under the .BAK names beside the kept one.
  ASSERT_EQ(RunBinary(dir, kRules).status, 0);
  const std::string k = "cd '" + kept + "' && ";
  // cp -a keeps the file times, so a copy still matches its night record. Here the touch alone,
  // with the bytes unchanged, is enough to make the generation not whole.
  Shell(k + "cp -a 20270101 20261231 && touch -d '2001-01-01' 20261231/LASTREAD.BAK");
  Shell(k + "cp -a 20270101 20261230.1 && echo note > 20261230.1/NOTES.TXT");
  // The reverse case: the size changes to zero, and touch -r puts the old time back, so only the
  // size can give the change away.
  Shell(k + "cp -a 20270101 20261230 && truncate -s 0 20261230/USERSXI.BAK && touch -r "
            "20270101/USERSXI.BAK 20261230/USERSXI.BAK");
  Shell(k + "cp -a 20270101 20261229 && printf 'notes\\n' > 20261229/QCNIGHT.TXT");
  // The link leads to a whole generation and must still be reported as no directory. The last
  // three are directories whose names are not a generation's: a staged name, a word, and a date
  // one digit short.
  Shell(k + "ln -s 20270101 20261228 && echo x > 20261227 && mkdir 20261226.qc-new README 2026122");

  const DirState before = StateOf(dir.path());
  const RunResult listed = RunBinary(dir, {"--generations"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  const std::vector<std::string> lines = LfLines(listed.out);
  // The backup, 20270101 and the six expected below; the three other directories add no line.
  ASSERT_EQ(lines.size(), 8u) << listed.out;
  EXPECT_EQ(lines[0] + "\n", WholeLine("BAK", dir.Read(kNightRecordName), dir.PathOf("USERS.BAK")));
  EXPECT_EQ(lines[1] + "\n", WholeLine("20270101", firstRecord, kept + "/20270101/USERS.BAK"));
  // An empty name gives 13 blanks in front. Cutting those and the closing "whole\n" leaves the
  // night, users and deleted columns with their two trailing blanks, ready for another verdict.
  // The copies share one record, so they share these columns.
  const std::string head = WholeLine("", firstRecord, kept + "/20270101/USERS.BAK");
  const std::string facts = head.substr(13, head.size() - 13 - std::string("whole\n").size());
  // In list order: 20261230.1 stands before 20261230. Without a readable record there are no facts
  // to show, so the last three lines carry the verdict alone.
  const std::pair<std::string, std::string> expected[] = {
      {"20261231", facts + "not whole: LASTREAD.BAK changed since its night"},
      {"20261230.1", facts + "whole, but it holds other names too: NOTES.TXT"},
      {"20261230", facts + "not whole: USERSXI.BAK changed since its night"},
      {"20261229", "not whole: no QCNIGHT.TXT of this program's"},
      {"20261228", "not whole: not a directory"},
      {"20261227", "not whole: not a directory"},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    const std::string& name = expected[i].first;
    EXPECT_EQ(lines[2 + i], name + std::string(13 - name.size(), ' ') + expected[i].second);
  }
  EXPECT_EQ(listed.out.find("qc-new"), std::string::npos) << "a step's own name is no generation";
  EXPECT_EQ(listed.out.find("README"), std::string::npos);
  EXPECT_EQ(listed.out.find("2026122\n"), std::string::npos);
  EXPECT_EQ(listed.out.find('\r'), std::string::npos) << "LF line ends, for scripts";
  ExpectSameState(before, StateOf(dir.path()));
}

// A link or a file where the directory of kept generations belongs: no
// generation is read through it, and the sysop is told.
TEST(GenerationsList, StopsAtAKeptDirectoryThatIsNoDirectory) {
  // In the second case the link's target holds a name shaped like a generation, so a list that
  // followed the link would have something to show.
  for (const char* made : {"echo x > QCKEPT", "mkdir -p elsewhere/20270101 && ln -s elsewhere QCKEPT"}) {
    SCOPED_TRACE(made);
    BbsDir dir;
    MakeSample(dir);
    ASSERT_EQ(RunBinary(dir, kRules).status, 0);
    Shell("cd '" + dir.path() + "' && " + made);
    const DirState before = StateOf(dir.path());
    const RunResult stopped = RunBinary(dir, {"--generations"});
    EXPECT_EQ(stopped.status, 1);
    // The whole output is compared: the .BAK generation left by the night is not listed either.
    EXPECT_EQ(stopped.out,
              "\r\nQCKEPT is not a directory (a link, or a file in its place): no generation is kept "
              "through it.\r\nNothing was listed or changed.\r\n");
    EXPECT_NE(stopped.err.find("quillcount: stopped: QCKEPT is not a directory (status 1)"), std::string::npos)
        << stopped.err;
    ExpectSameState(before, StateOf(dir.path()));
  }
}

// A night or a --restore killed between its pairs leaves the names
// half-way: the list is still made (as they are), and the console says
// that the next run completes the swap, so the list may change; once it
// has, the list says nothing of it.
TEST(GenerationsList, ListsBesideASwapCutShortAndSaysTheNextRunCompletesIt) {
  const std::string cut = " was cut short by an earlier run; the next run completes it, so this list may change.\n";
  const struct {
    std::vector<std::string> words;
    std::string note;
  } cases[] = {
      {kRules, "quillcount.journal: a swap of the user base" + cut},
      {{"--restore"}, "quillcount.journal: a --restore" + cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    BbsDir dir;
    MakeSample(dir);
    // This night must complete first: it makes the backup that --restore needs and the one
    // generation the list shows.
    ASSERT_EQ(RunBinary(dir, kRules).status, 0);
    FaultPlan killedBetweenPairs;
    killedBetweenPairs.kind = OpKind::kRename;
    // The kill comes at the first rename whose path contains LASTREAD, which leaves the three
    // pairs out of step.
    killedBetweenPairs.pathPart = "LASTREAD";
    killedBetweenPairs.nth = 1;
    killedBetweenPairs.kill = true;
    ASSERT_TRUE(RunInChild(dir, c.words, killedBetweenPairs).killed);
    // Without a journal left behind, the checks below would not be about a swap cut short.
    ASSERT_TRUE(dir.Exists("quillcount.journal"));

    const DirState before = StateOf(dir.path());
    RunResult listed = RunBinary(dir, {"--generations"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(LfLines(listed.out).size(), 1u) << listed.out;
    // The note must open the console output, ahead of the summary line.
    EXPECT_EQ(listed.err.substr(0, c.note.size()), c.note) << listed.err;
    EXPECT_NE(listed.err.find("quillcount: listed 1 generation (status 0)"), std::string::npos) << listed.err;
    ExpectSameState(before, StateOf(dir.path()));

    // The same words again, this time without a fault: the run completes the swap and removes the
    // journal.
    const RunResult next = RunBinary(dir, c.words);
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_FALSE(dir.Exists("quillcount.journal"));
    listed = RunBinary(dir, {"--generations"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err.find("quillcount.journal"), std::string::npos) << listed.err;
  }
}

// A file at the journal's name that no run of this program wrote: the
// next run stops on it, and the list says so.
TEST(GenerationsList, SaysTheNextRunStopsOnAJournalItCannotRead) {
  BbsDir dir;
  MakeSample(dir);
  ASSERT_EQ(RunBinary(dir, kRules).status, 0);
  dir.Write("quillcount.journal", "no journal of ours\n");
  const DirState before = StateOf(dir.path());
  const RunResult listed = RunBinary(dir, {"--generations"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(LfLines(listed.out).size(), 1u) << listed.out;
  EXPECT_NE(listed.err.find("quillcount.journal is there but is no journal this program can read: the next "
                            "run stops on it and says why, so this list may change.\n"),
            std::string::npos)
      << listed.err;
  ExpectSameState(before, StateOf(dir.path()));
  // Run only after the comparison above, so that the snapshot judges the list alone. The night
  // must leave the foreign file with its bytes unchanged.
  EXPECT_EQ(RunBinary(dir, kRules).status, 255) << "the night stops on it";
  EXPECT_EQ(dir.Read("quillcount.journal"), "no journal of ours\n");
}

TEST(GenerationsList, ReadsBesideASharedHolderAndStopsAtAnExclusiveOne) {
  BbsDir dir;
  MakeSample(dir);
  ASSERT_EQ(RunBinary(dir, kRules).status, 0);
  {
    // The inner block ends this holder before the exclusive one is asked for, as the two locks
    // cannot be held together.
    LockHolder shared(dir.path(), 600, true);
    const RunResult listed = RunBinary(dir, {"--generations"});
    EXPECT_EQ(listed.status, 0) << listed.out << listed.err;
    EXPECT_EQ(LfLines(listed.out).size(), 1u) << listed.out;
  }
  LockHolder exclusive(dir.path(), 600);
  // Taken with the lock already held, so nothing the holder does counts as a change made by the
  // list.
  const DirState before = StateOf(dir.path());
  const RunResult stopped = RunBinary(dir, {"--generations"});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_NE(stopped.out.find("is locked by another process"), std::string::npos) << stopped.out;
  ExpectSameState(before, StateOf(dir.path()));
}

TEST(GenerationsList, IsRefusedBesideAnyWordButWait) {
  const std::vector<std::vector<std::string>> lines = {
      {"--generations", "--dry-run"}, {"Kil5", "--generations"}, {"--generations", "--quiet"},
      {"--generations", "--max-delete=3"}, {"--generations", "--restore"}};
  for (const std::vector<std::string>& words : lines) {
    SCOPED_TRACE(words[0] + " " + words[1]);
    BbsDir dir;
    MakeSample(dir);
    const DirState before = StateOf(dir.path());
    const RunResult refused = RunBinary(dir, words);
    EXPECT_EQ(refused.status, 2);
    // The word that is not --generations, in whichever place it stands: for {"Kil5",
    // "--generations"} it is Kil5. The message puts --generations first in either order.
    const std::string other = words[0] == "--generations" ? words[1] : words[0];
    // This pair is refused with a message of its own, which names --restore first.
    if (other == "--restore") {
      EXPECT_NE(refused.out.find("--restore and --generations do not go together"), std::string::npos)
          << refused.out;
    } else {
      EXPECT_NE(refused.out.find("--generations and " + other +
                                 " do not go together: --generations only\r\nlists, and takes no word "
                                 "but --wait. Nothing was done.\r\n"),
                std::string::npos)
          << refused.out;
    }
    ExpectSameState(before, StateOf(dir.path()));
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
