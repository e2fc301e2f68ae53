// What the binary says about itself, end to end: --version (exact bytes, LF
// line ends, no banner), --help and -h (the usage text of an empty command
// line, then every dash option), and the refusal of a bad dash word or of a
// word --restore does not take, which comes before any file is opened.
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/dir_state.h"
#include "support/summary.h"
#include "support/lines.h"

namespace qc {
namespace test {
namespace {

// Each test runs the real binary in its own temporary directory and compares the captured streams,
// the exit status and what is left on disk with fixed texts. Together they pin an order of
// precedence: a malformed dash word beats --version and --help, and those two beat ordinary option
// words. The constants here are shared, so a changed wording has to change here and in the program
// together. Directories stay empty where a refusal must come before file access, and are filled by
// MakeSample where a run that went too far would have users to work on.
const std::string kVersion =
    "quillcount 2.0E\n"
    "Copyright (c) 2026 the QUILLCOUNT developers\n"
    "MIT License: the terms are in the file LICENSE that comes with quillcount\n"
    "(/usr/share/doc/quillcount/copyright when installed from the package).\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The usage text as it reaches standard output, CR LF line ends.
const std::string kUsage =
    "\r\n"
    "Syntax:\r\n"
    " QUILLS20 Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 FvipD1\r\n"
    "\r\n"
    "       Ram3  ...> Ratio Calls/Messages        - ex: 3 calls per 1 ms\r\n"
    "       Llow10 ..> Degradation level           - ex: level 10 after\r\n"
    "       Lnor20 ..> Normal Level - Ratio OK     - ex: level 20\r\n"
    "       Lvip50 ..> Bouns Level - Ratio <= 1    - ex: level 50\r\n"
    "       FlowC5 ..> Flag to switch - High ratio - ex: Flag C5 ON - D4 OFF\r\n"
    "       FnorD4 ..> Flag to switch - Ratio OK   - ex: Flag D4 ON - C5 OFF\r\n"
    "       FvipD1 ..> THE UNTOUCHABLES            - ex: If Flag D4 ON\r\n"
    "       Del30 ...> # days without calling      - ex: 30\r\n"
    "       Kil5 ....> Devalidation level          - ex: 5 and less \r\n"
    "       Log .....> Write Ratio.log - Users message ratio \r\n"
    "\r\n";

// Every dash option of the program, as --help names it.
const char* const kDashOptions[] = {"--help, -h",     "--version",        "--dry-run",
                                    "--restore",      "--restore=NAME",   "--generations",
                                    "--quiet",
                                    "--wait[=SECONDS]",
                                    "--text-dir=DIR", "--max-delete=N|P%", "--keep=N"};

// Fills the directory by running the separate sample generator on it. A failed ASSERT only leaves
// this helper, not the test that called it, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
// stop as well.
void MakeSample(const BbsDir& dir) {
  RunResult made = RunProgram({SAMPLE_GENERATOR, dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
}

// The four command lines put --version first, last and between other words. Beside --restore or
// --dry-run it still wins: status 0 and the same bytes, in a directory that has no user base to
// open.
TEST(HelpVersion, VersionIsExactLfLinesWithoutBannerWhateverElseIsOnTheLine) {
  const std::vector<std::vector<std::string>> lines = {
      {"--version"},
      {"Ram3", "--version", "Log"},
      {"--version", "--dry-run", "--max-delete=5%"},
      {"--restore", "--version"},
  };
  for (const std::vector<std::string>& words : lines) {
    // The label takes the first two words where there are two, since words[1] does not exist for
    // the lone --version.
    SCOPED_TRACE(words.size() > 1 ? words[0] + " " + words[1] : words[0]);
    BbsDir dir;
    RunResult run = RunBinary(dir, words);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kVersion);
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << "no CR LF translation";
    EXPECT_EQ(run.err, "") << "no clearing, no console text";
    EXPECT_TRUE(dir.List().empty()) << "nothing is created";
  }

  // What a script does with it.
  RunResult script = RunProgram(
      {"sh", "-c",
       std::string("[ \"$(\"") + QUILLCOUNT_BINARY +
           "\" --version | head -n 1)\" = 'quillcount 2.0E' ] && echo same"});
  // The shell's $(...) strips the final LF but would keep a CR, so a CR LF line end would make the
  // comparison fail and "same" would not be printed.
  EXPECT_EQ(script.out, "same\n") << script.err;
}

// Ties the licence file to kVersion, not to a run of the binary; the test above is what ties
// kVersion to the real output.
TEST(HelpVersion, LicenceFileIsMitWithTheCopyrightLineThatVersionShows) {
  const std::string licence = ReadFileBytes(std::string(QUILLCOUNT_SOURCE_DIR) + "/LICENSE");
  ASSERT_FALSE(licence.empty());
  // rfind with position 0 can match only at the very start, so this is a prefix test: the licence
  // must open with its title and a blank line.
  EXPECT_EQ(licence.rfind("MIT License\n\n", 0), 0u);
  // The line feeds at both ends make this match a whole line, so a year range or a longer holder
  // name in either text fails.
  const std::string copyright = "\nCopyright (c) 2026 the QUILLCOUNT developers\n";
  EXPECT_NE(licence.find(copyright), std::string::npos);
  EXPECT_NE(kVersion.find(copyright), std::string::npos);
  EXPECT_NE(licence.find("THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND"),
            std::string::npos);
  EXPECT_EQ(licence.find('\r'), std::string::npos);
}

TEST(HelpVersion, HelpIsTheUsageTextThenOneLinePerDashOption) {
  BbsDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeSample(dir));
  // Taken before the first run and compared after the last, so one check covers all four runs of
  // this test.
  const std::vector<std::string> before = dir.List();

  RunResult empty = RunBinary(dir, {});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, kBanner + kUsage) << "an empty command line shows the usage text alone";

  RunResult help = RunBinary(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  // This has to be an ASSERT: the substr below starts at the combined length of banner and usage
  // text and would throw if the output were shorter than that.
  ASSERT_EQ(help.out.rfind(kBanner + kUsage, 0), 0u) << help.out;
  const std::vector<std::string> section = CrLfLines(help.out.substr(kBanner.size() + kUsage.size()));
  ASSERT_FALSE(section.empty());

  for (const char* option : kDashOptions) {
    SCOPED_TRACE(option);
    int found = 0;
    for (const std::string& line : section) {
      // The space after the option keeps "--restore" from also counting the "--restore=NAME" line.
      // The length check then wants at least two more characters: for "--keep=N" the head is 11
      // long, so the line needs 13 or more.
      const std::string head = std::string("  ") + option + " ";
      if (line.rfind(head, 0) == 0 && line.size() > head.size() + 1) ++found;
    }
    EXPECT_EQ(found, 1) << "one line of its own, with what it does";
  }
  bool pointsToManual = false;
  for (const std::string& line : section) {
    EXPECT_LE(line.size(), 79u) << line;
    pointsToManual = pointsToManual || line.find("man quillcount") != std::string::npos;
  }
  EXPECT_TRUE(pointsToManual);
  // With the 11 options listed now this is 13 lines. A new option therefore needs an entry in
  // kDashOptions, and its description has to stay on one line.
  EXPECT_EQ(section.size(), 1 + std::size(kDashOptions) + 1)
      << "a heading, the options, the pointer to the manual: no option the list above lacks";

  // The second line holds --help among valid words, --dry-run included: help wins and the output
  // is still identical, with nothing added for the other words.
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"-h"}, {"Ram3", "--dry-run", "--help", "Log"}}) {
    SCOPED_TRACE(words[0]);
    RunResult same = RunBinary(dir, words);
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, help.out);
    EXPECT_EQ(same.err.find("> User"), std::string::npos) << "no user was assessed";
  }
  EXPECT_EQ(dir.List(), before) << "nothing is created";
}

// Each refusal in full, in a directory without a user base: a run that got
// as far as opening a file would say "Unable to open  USERS.BBS" instead.
TEST(HelpVersion, BadDashWordIsRefusedWithItsMessageBeforeAnyFileIsOpened) {
  // These shared tails start at the colon, right after the offending word that each case puts in
  // front.
  const std::string maxDelete =
      ": --max-delete takes a number of users,\r\n"
      "--max-delete=N with N from 0 to 1000000000, or a percentage of the users\r\n"
      "read, --max-delete=P% with P from 0 to 100. Nothing was done.\r\n";
  // Names the whole option set, so adding a dash option changes this text too.
  const std::string unknown =
      ": the options of this program are --help, --version, --dry-run,\r\n"
      "--restore[=NAME], --generations, --quiet, --wait[=SECONDS], --text-dir=DIR,\r\n"
      "--max-delete=N or --max-delete=P% and --keep=N. Nothing was done.\r\n";
  const std::string keep =
      ": --keep takes a number of generations, --keep=N with N\r\n"
      "from 1 to 99, the .BAK generation counted. Nothing was done.\r\n";
  // Values sit just outside the limits: 101% against 100, and 0 and 100 against the 1 to 99 of
  // --keep. With "--max-delete --max-delete=x" the first bad word is the one reported. "--Quiet"
  // shows that case matters, and the --help and --version cases show that a bad word is refused
  // even beside them.
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"--max-delete=4.5"}, "\r\nBad value in --max-delete=4.5" + maxDelete},
      {{"--max-delete="}, "\r\nBad value in --max-delete=" + maxDelete},
      {{"Ram3", "--max-delete=101%", "--dry-run"}, "\r\nBad value in --max-delete=101%" + maxDelete},
      {{"--text-dir=", "Log"},
       "\r\nBad value in --text-dir=: --text-dir takes a directory, --text-dir=DIR,\r\n"
       "and DIR must not be empty. Nothing was done.\r\n"},
      {{"--help", "--max-delete=x"}, "\r\nBad value in --max-delete=x" + maxDelete},
      {{"--version", "--restor"}, "\r\nUnknown option --restor" + unknown},
      {{"--max-delete", "--max-delete=x"},
       "\r\n--max-delete takes its value after an equals sign, --max-delete=N,\r\n"
       "not as the next word. Nothing was done.\r\n"},
      {{"--text-dir", "/srv/bbs/txt"},
       "\r\n--text-dir takes its value after an equals sign, --text-dir=DIR,\r\n"
       "not as the next word. Nothing was done.\r\n"},
      {{"--wait=soon"},
       "\r\nBad value in --wait=soon: --wait takes a number of seconds, --wait=SECONDS with\r\n"
       "SECONDS from 0 to 1000000000, or none: --wait waits as long as it takes. Nothing was "
       "done.\r\n"},
      {{"--quiet", "--Quiet"}, "\r\nUnknown option --Quiet" + unknown},
      {{"--keep=0"}, "\r\nBad value in --keep=0" + keep},
      {{"Kil5", "--keep=100"}, "\r\nBad value in --keep=100" + keep},
      {{"--keep=3x", "--dry-run"}, "\r\nBad value in --keep=3x" + keep},
      {{"--keep=-1"}, "\r\nBad value in --keep=-1" + keep},
      {{"--keep="}, "\r\nBad value in --keep=" + keep},
      {{"--keep", "7"},
       "\r\n--keep takes its value after an equals sign, --keep=N,\r\nnot as the next word. Nothing was done.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    // A fresh directory for each case, so the empty listing at the end speaks for that case alone.
    BbsDir dir;
    RunResult run = RunBinary(dir, c.words);
    EXPECT_EQ(run.status, 2);
    // Compares the whole output, so a second message or any usage text after the refusal would
    // fail.
    EXPECT_EQ(run.out, kBanner + c.message);
    const OutcomeSeen outcome = ParseOutcome(run.err);
    EXPECT_TRUE(outcome.found) << run.err;
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.count, 1u);
    EXPECT_TRUE(dir.List().empty()) << "nothing is created";
  }
}

// --restore is one of the program's own words: never refused as unknown, and
// never a run of the rules; option words beside it are refused (status 2).
TEST(HelpVersion, RestoreIsKnownAndAssessesNobody) {
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"--restore"}, {"Ram3", "Del30", "Kil5", "Log",
                                                            "--restore"}}) {
    SCOPED_TRACE(words.back() + (words.size() > 1 ? " with option words" : ""));
    BbsDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeSample(dir));
    RunResult run = RunBinary(dir, words);
    // Only the line with option words has its status pinned. For --restore alone the status is
    // left open, and the checks below look at what it must not do.
    if (words.size() > 1) {
      EXPECT_EQ(run.status, 2) << run.out;
    }
    EXPECT_EQ(run.out.find("Unknown option"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("> User"), std::string::npos) << "no user was assessed";
    for (const char* name : {"quills.asc", "quills.ans", "RATIO.LOG"}) {
      EXPECT_FALSE(dir.Exists(name)) << name << ": --restore writes no bulletin and no log";
    }
  }
}

// --restore takes --quiet and --wait beside it and refuses every other
// word, option word or dash option, as it refuses --dry-run: status 2,
// the word named, nothing opened; with --quiet and --wait it restores.
TEST(HelpVersion, RestoreRefusesEveryWordButQuietAndWait) {
  // Each line holds exactly one word that --restore does not take, so the word to be named is
  // never in doubt. In "--restore --quiet 3" it is the 3, as --quiet is accepted.
  const struct {
    std::vector<std::string> words;
    std::string refused;
  } cases[] = {
      {{"--restore", "--dry-run"}, "--dry-run"},
      {{"--restore", "Ram3"}, "Ram3"},
      {{"Kil5", "--restore"}, "Kil5"},
      {{"--restore", "--quiet", "3"}, "3"},
      {{"--restore", "--max-delete=5"}, "--max-delete=5"},
      {{"--restore", "--text-dir=x"}, "--text-dir=x"},
      {{"--restore=BAK", "Ram3"}, "Ram3"},
      {{"--quiet", "--restore=BAK", "--dry-run"}, "--dry-run"},
  };
  BbsDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeSample(dir));
  // Must succeed, since the restore at the end of the test needs the USERS.BAK this run leaves.
  ASSERT_EQ(RunBinary(dir, {"Ram3", "Kil5"}).status, 0);  // a .BAK generation
  AgeFiles(dir.path());
  // Taken after the backup run and AgeFiles, so that their own changes are not held against the
  // refusals. The cases share this directory and are checked against the snapshot once, after the
  // loop.
  const DirState before = StateOf(dir.path());
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& word : c.words) line += word + " ";
    SCOPED_TRACE(line);
    // The message and the outcome line name the restore word as it was given.
    const std::string restoreWord = line.find("--restore=BAK") != std::string::npos ? "--restore=BAK" : "--restore";
    const RunResult run = RunBinary(dir, c.words);
    EXPECT_EQ(run.status, 2);
    // --dry-run gets a reason of its own; the other refused words share the second one. The
    // restore word is named first whatever the order typed: "Kil5 --restore" gives "--restore and
    // Kil5 do not go together".
    const std::string why = c.refused == "--dry-run"
                                ? "a dry run renames nothing."
                                : "--restore takes no option word\r\nand no dash option but "
                                  "--quiet and --wait.";
    EXPECT_EQ(run.out, kBanner + "\r\n" + restoreWord + " and " + c.refused + " do not go together: " +
                           why + " Nothing was done.\r\n");
    const OutcomeSeen outcome = ParseOutcome(run.err);
    EXPECT_EQ(outcome.text, "refused: the command line (" + restoreWord + " with " + c.refused + ")");
    EXPECT_EQ(outcome.status, 2);
  }
  ExpectSameState(before, StateOf(dir.path()));

  // Both files are read before the restore because it swaps them: the backup becomes the live file
  // and the live file becomes the backup, so neither generation is lost.
  const std::string live = dir.Read("USERS.BBS");
  const std::string backup = dir.Read("USERS.BAK");
  const RunResult restored = RunBinary(dir, {"--quiet", "--restore", "--wait=5"});
  EXPECT_EQ(restored.status, 0) << restored.out;
  EXPECT_TRUE(dir.Read("USERS.BBS") == backup);
  EXPECT_TRUE(dir.Read("USERS.BAK") == live);
}

}  // namespace
}  // namespace test
}  // namespace qc
