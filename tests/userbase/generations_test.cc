/*
 * Tests how kept generations are named, listed, checked and pruned. Names, sorting and pruning are
 * tested on plain values, while listing and checking work on real temporary directories through
 * PosixFileSystem. For the checks, MakeGeneration runs the program on a small user base and moves
 * what it leaves into G; the tests then look at G as it is, or after one change to it. The order
 * of dates, the night's number within a day and the exact size and time of each file are what most
 * cases turn on.
 */
#include "userbase/generations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix_file_system.h"
#include "support/bbs_dir.h"
#include "support/fault_file_system.h"

namespace qc {
namespace {

using test::BbsDir;

// One text and what parsing it must give; name is compared for valid texts alone.
struct NameCase {
  const char* text;
  bool valid;
  GenerationName name;
};

// Each name a DOS program reads too: eight digits, an extension of at
// most three, and one name for each generation.
TEST(Generations, NamesAreTheNightsDateAndTheNightOfThatDay) {
  // The refused texts include dates that the calendar lacks, such as 20230229 beside the valid
  // leap day 20240229, and second spellings: ".0" would mean the plain date and ".01" the same
  // night as ".1". The night's number runs to 999, so ".1000" is refused.
  const NameCase cases[] = {
      {"20270101", true, {2027, 1, 1, 0}},
      {"20270101.1", true, {2027, 1, 1, 1}},
      {"20271231.999", true, {2027, 12, 31, 999}},
      {"20240229", true, {2024, 2, 29, 0}},
      {"", false, {}},
      {"2027011", false, {}},
      {"202701011", false, {}},
      {"20270101.", false, {}},
      {"20270101.0", false, {}},
      {"20270101.01", false, {}},
      {"20270101.1000", false, {}},
      {"20270101x1", false, {}},
      {"20270101.1.qc-new", false, {}},
      {"2027010a", false, {}},
      {"20271301", false, {}},
      {"20270230", false, {}},
      {"20230229", false, {}},
      {"19000101", false, {}},
      {"USERS.BAK", false, {}},
  };
  for (const NameCase& c : cases) {
    GenerationName name;
    // No valid case has 42 here, so the value shows whether a refused text wrote to the result.
    name.later = 42;
    ASSERT_EQ(ParseGenerationName(c.text, name), c.valid) << c.text;
    if (!c.valid) {
      EXPECT_EQ(name.later, 42) << c.text;  // left as it was
      continue;
    }
    EXPECT_EQ(name.year, c.name.year) << c.text;
    EXPECT_EQ(name.month, c.name.month) << c.text;
    EXPECT_EQ(name.day, c.name.day) << c.text;
    EXPECT_EQ(name.later, c.name.later) << c.text;
    // The way back must give the same text, which holds because each generation has a single
    // spelling.
    EXPECT_EQ(GenerationNameText(name), c.text);
  }
}

// A night's start time, the names already in the directory, and the name that the night must get.
struct NightCase {
  const char* night;
  std::vector<std::string> taken;
  const char* name;  // null: none can be made
};

TEST(Generations, ANightTakesItsDaysFirstFreeNameAfterTheOthersOfThatDay) {
  // The number is one more than the highest of that day, not the first gap: with just "20270101.3"
  // taken the answer is ".4". It is compared as a number, so ".9" and ".10" lead to ".11", and
  // after ".999" there is none left. Other days, "20270101.qc-new" and "NOTES" do not count.
  const NightCase cases[] = {
      {"2027-01-01 03:00:01", {}, "20270101"},
      {"2027-01-01 23:59:59", {"20261231", "20270102", "20270101.qc-new", "NOTES"}, "20270101"},
      {"2027-01-01 03:00:01", {"20270101"}, "20270101.1"},
      {"2027-01-01 03:00:01", {"20270101.1", "20270101"}, "20270101.2"},
      // The first nights of the day removed since: still after the last.
      {"2027-01-01 03:00:01", {"20270101.3"}, "20270101.4"},
      {"2027-01-01 03:00:01", {"20270101.9", "20270101.10"}, "20270101.11"},
      {"2027-01-01 03:00:01", {"20270101.999"}, nullptr},
      {"2027-02-30 03:00:01", {}, nullptr},
      {"yesterday", {}, nullptr},
      {"", {}, nullptr},
  };
  for (const NightCase& c : cases) {
    // The name must stay as it was when none can be made, so a caller has to go by the result.
    std::string name = "unchanged";
    EXPECT_EQ(NameForNight(c.night, c.taken, name), c.name != nullptr) << c.night;
    EXPECT_EQ(name, c.name ? c.name : "unchanged") << c.night;
  }
}

TEST(Generations, AreListedNewestFirstAndEveryOtherNameApart) {
  // Within a day the order goes by number: 20270101.10 comes before 20270101.9, which an order by
  // text would turn round, and the plain date, as the first night, comes last. The other names
  // come back in ascending order, though "zz" was given first.
  const KeptNames sorted = SortKeptNames({"20270101", "20261231.2", "zz", "20270101.10",
                                          "20270101.9", "20261231", "20270101.1.qc-new", "20270102"});
  EXPECT_EQ(sorted.generations, (std::vector<std::string>{"20270102", "20270101.10", "20270101.9",
                                                          "20270101", "20261231.2", "20261231"}));
  EXPECT_EQ(sorted.others, (std::vector<std::string>{"20270101.1.qc-new", "zz"}));
}

// A directory of kept generations that is not there holds none; one that is
// a link is not followed.
TEST(Generations, ListedFromTheDirectoryNeverThroughALink) {
  BbsDir dir;
  PosixFileSystem fs;
  const std::string kept = dir.PathOf(kKeptGenerationsDir);
  KeptNames names;
  // The lists are filled beforehand to show that a missing directory is a success that empties
  // them, not one that leaves old names behind.
  names.others = {"stale"};
  ASSERT_TRUE(ListKeptGenerations(fs, kept, names).ok());
  EXPECT_TRUE(names.generations.empty());
  EXPECT_TRUE(names.others.empty());

  dir.MakeSubdir(kKeptGenerationsDir);
  // The directories are made out of order, so the order expected below cannot come from the order
  // of making them.
  for (const char* sub : {"20270101", "20270103", "20270101.1"}) {
    dir.MakeSubdir(std::string(kKeptGenerationsDir) + "/" + sub);
  }
  dir.Write(std::string(kKeptGenerationsDir) + "/README", "mine");
  ASSERT_TRUE(ListKeptGenerations(fs, kept, names).ok());
  EXPECT_EQ(names.generations, (std::vector<std::string>{"20270103", "20270101.1", "20270101"}));
  EXPECT_EQ(names.others, (std::vector<std::string>{"README"}));

  const std::string link = dir.PathOf("LINKED");
  ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
  const Status listed = ListKeptGenerations(fs, link, names);
  // The link leads to the very directory just listed with success, so the refusal is due to the
  // link alone. The three generations still in names from that call must be gone as well.
  EXPECT_EQ(listed.error, ENOTDIR);
  EXPECT_TRUE(names.generations.empty());
}

// A generation as a night leaves it, in `dir`/G: the .BAK files of a real
// night and the record of that night, moved together into a directory of
// their own.
void MakeGeneration(const BbsDir& dir) {
  // One of the two users is deleted by the run and one stays, which gives the later checks a
  // record with 2 users read and 1 deleted.
  test::WriteUserBase(dir, {test::MakeUserRecord(test::UserCalled("Low One", 0, 3, 5, 5)),
                            test::MakeUserRecord(test::UserCalled("Stays", 0, 20, 5, 5))});
  const test::RunResult run = test::RunBinary(dir, {"Kil5"});
  ASSERT_EQ(run.status, 0) << run.out;
  dir.MakeSubdir("G");
  for (const char* name : {"USERS.BAK", "LASTREAD.BAK", "USERSXI.BAK", kNightRecordName}) {
    // A rename keeps each file's size and modification time, which the record states and the check
    // compares. Copying the files would give them new times, and the generation would no longer be
    // whole.
    ASSERT_EQ(rename(dir.PathOf(name).c_str(), dir.PathOf(std::string("G/") + name).c_str()), 0) << name;
  }
}

// Starts each test with a fresh generation in G. A fatal failure while making it keeps gtest from
// running the test body.
class GenerationCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeGeneration(dir_); }
  // Expects the look itself to succeed, whatever it finds; a test of a failing look has to call
  // CheckGeneration directly.
  GenerationCheck Check(const std::string& name = "G") {
    GenerationCheck check;
    EXPECT_TRUE(CheckGeneration(fs_, dir_.PathOf(name), check).ok());
    return check;
  }

  BbsDir dir_;
  PosixFileSystem fs_;
};

TEST_F(GenerationCheckTest, AGenerationAsANightLeftItIsWholeAndOurs) {
  const GenerationCheck check = Check();
  EXPECT_TRUE(check.present);
  EXPECT_TRUE(check.directory);
  EXPECT_TRUE(check.recordOurs);
  EXPECT_EQ(check.facts.usersRead, 2);
  EXPECT_EQ(check.facts.deleted, 1);
  // The .BAK files hold the user base as it was before the deletion, so each has 2 records
  // although one user was deleted.
  for (int p = 0; p < kPairCount; ++p) EXPECT_EQ(check.records[p], 2) << p;
  EXPECT_TRUE(check.Whole());
  EXPECT_TRUE(check.Ours());
}

// One change made by hand to a fresh generation, and what the check must then say. The change is a
// plain function pointer, so the lambdas below cannot capture anything.
struct ChangeCase {
  const char* label;
  void (*change)(const std::string& in);  // given the generation's path and a '/'
  bool whole;
  bool recordOurs;
  std::vector<std::string> othersInside;
};

// Writes the file anew in place, which moves its modification time even when the bytes are the
// same. That alone makes the first case below no longer whole.
void Rewrite(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Anything changed by hand is told apart, and such a generation is never
// this program's to remove or put live.
TEST(Generations, AGenerationChangedByHandIsNotOurs) {
  const ChangeCase cases[] = {
      {"a file rewritten, same size",
       [](const std::string& in) { Rewrite(in + "USERS.BAK", test::ReadFileBytes(in + "USERS.BAK")); },
       false, true, {}},
      {"a record added, time kept",
       [](const std::string& in) {
         // The times are read before the rewrite and put back after it, so the size, 400 bytes
         // more, is the one thing left to tell the file apart.
         struct stat st;
         stat((in + "LASTREAD.BAK").c_str(), &st);
         Rewrite(in + "LASTREAD.BAK", test::ReadFileBytes(in + "LASTREAD.BAK") + std::string(400, 'x'));
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         utimensat(AT_FDCWD, (in + "LASTREAD.BAK").c_str(), times, 0);
       },
       false, true, {}},
      {"a file removed", [](const std::string& in) { unlink((in + "USERSXI.BAK").c_str()); }, false,
       true, {}},
      {"a file a link to itself elsewhere",
       [](const std::string& in) {
         // The link's target is taken relative to G, so it reaches the moved file with its size
         // and time unchanged. What must be noticed is the link itself.
         rename((in + "USERS.BAK").c_str(), (in + "../USERS.MOVED").c_str());
         symlink("../USERS.MOVED", (in + "USERS.BAK").c_str());
       },
       false, true, {}},
      {"the record removed", [](const std::string& in) { unlink((in + kNightRecordName).c_str()); },
       false, false, {}},
      {"the record's heading changed",
       [](const std::string& in) {
         // One changed byte in the heading is enough for the record not to be ours, and without
         // the record's facts the files cannot be whole either.
         std::string record = test::ReadFileBytes(in + kNightRecordName);
         record[0] = 'Q';
         Rewrite(in + kNightRecordName, record);
       },
       false, false, {}},
      {"another file in it", [](const std::string& in) { Rewrite(in + "NOTES.TXT", "why"); }, true, true,
       {"NOTES.TXT"}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir;
    MakeGeneration(dir);
    // An ASSERT in MakeGeneration leaves that function alone, so the loop has to ask whether it
    // failed before going on.
    ASSERT_FALSE(HasFatalFailure());
    c.change(dir.PathOf("G/"));
    PosixFileSystem fs;
    GenerationCheck check;
    ASSERT_TRUE(CheckGeneration(fs, dir.PathOf("G"), check).ok());
    EXPECT_TRUE(check.directory);
    EXPECT_EQ(check.Whole(), c.whole);
    EXPECT_EQ(check.recordOurs, c.recordOurs);
    EXPECT_EQ(check.othersInside, c.othersInside);
    // In the last case the files are whole and the record is ours, yet the added file still makes
    // the generation not ours: removing the directory would take the sysop's NOTES.TXT with it.
    EXPECT_FALSE(check.Ours());
  }
}

// A link or a file in place of a generation's directory is not looked
// into.
TEST_F(GenerationCheckTest, ALinkOrAFileInPlaceOfTheDirectoryIsNoGeneration) {
  // The link leads to G, a generation that passes every check under its own name, so a check that
  // followed it would wrongly accept it.
  ASSERT_EQ(symlink("G", dir_.PathOf("LINKED").c_str()), 0);
  dir_.Write("AFILE", "x");
  for (const char* name : {"LINKED", "AFILE"}) {
    const GenerationCheck check = Check(name);
    EXPECT_TRUE(check.present) << name;
    EXPECT_FALSE(check.directory) << name;
    EXPECT_FALSE(check.recordOurs) << name;
    EXPECT_FALSE(check.Ours()) << name;
  }
  // A missing name is an answer and not an error: Check expects success here too, with present
  // false.
  const GenerationCheck missing = Check("MISSING");
  EXPECT_FALSE(missing.present);
  EXPECT_FALSE(missing.Ours());
}

TEST_F(GenerationCheckTest, AFailedLookIsTheFailure) {
  // The first look at a path containing "USERSXI" fails, in a generation that is otherwise whole.
  // The error must reach the caller, and the half-filled check must not pass as ours.
  FaultPlan plan;
  plan.kind = OpKind::kStat;
  plan.pathPart = "USERSXI";
  plan.nth = 1;
  FaultFileSystem faulty(fs_, plan);
  GenerationCheck check;
  EXPECT_EQ(CheckGeneration(faulty, dir_.PathOf("G"), check).error, 5);
  EXPECT_FALSE(check.Ours());
}

// The kept generations, newest first, with whether each is ours, and the two lists that the plan
// must give.
struct PruneCase {
  const char* label;
  std::vector<KeptGeneration> newestFirst;
  int keep;
  std::vector<std::string> remove;
  std::vector<std::string> leftAlone;
};

TEST(Generations, PruningRemovesOnlyOursBeyondTheNumberKept) {
  const std::vector<KeptGeneration> five = {
      {"20270105", true}, {"20270104", true}, {"20270103", false}, {"20270102", true}, {"20270101", true}};
  // The number kept includes the .BAK generation, so keep 3 leaves two directories: 20270105 and
  // 20270104 stay, 20270102 and 20270101 go. 20270103 is not ours; it takes no place, so keep 4
  // still reaches 20270102, and it is listed as left alone whatever the number.
  const PruneCase cases[] = {
      {"keep 1: the .BAK one alone", five, 1, {"20270105", "20270104", "20270102", "20270101"}, {"20270103"}},
      {"keep 3: two kept", five, 3, {"20270102", "20270101"}, {"20270103"}},
      {"keep 4: the changed one not counted", five, 4, {"20270101"}, {"20270103"}},
      {"keep 99", five, 99, {}, {"20270103"}},
      {"the newest not ours", {{"20270103", false}, {"20270102", true}, {"20270101", true}}, 2,
       {"20270101"}, {"20270103"}},
      {"none", {}, 3, {}, {}},
  };
  for (const PruneCase& c : cases) {
    const Pruning pruning = PlanPruning(c.newestFirst, c.keep);
    EXPECT_EQ(pruning.remove, c.remove) << c.label;
    EXPECT_EQ(pruning.leftAlone, c.leftAlone) << c.label;
  }
}

}  // namespace
}  // namespace qc
