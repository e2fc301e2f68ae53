// The dash options' words end to end on the sample BBS: a mistyped or
// malformed dash word refuses the run before any file is touched, and
// --text-dir and every form of CONFIG.RA's text path put the bulletins where
// asked.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/cp437.h"
#include "support/bbs_dir.h"
#include "support/dir_state.h"
#include "support/sample_bbs.h"
#include "support/summary.h"

namespace qc {
namespace test {
namespace {

// A mistyped dash option, or a malformed --max-delete, anywhere on the line
// and with or without --dry-run, refuses the run before any file is touched.
TEST(DashOptions, UnknownOrMalformedDashWordRefusesAndTouchesNothing) {
  struct Case {
    std::vector<std::string> before;  // words before the sample's rules and Log
    std::vector<std::string> after;   // words after them
    std::string bad;                  // the word the message names
  };
  std::vector<Case> cases;
  for (const char* word : {"--dryrun", "--dry-run=yes", "-dry-run", "--Dry-Run", "--DRY-RUN",
                           "--dry", "-n", "--", "-", "--dry_run", "--restore=yes", "--Restore",
                           "--restor", "--restore=../x", "--restore=/abs", "--restore=20270101/x"}) {
    cases.push_back({{word}, {}, word});
  }
  for (const char* word : {"--max-delet=3", "--text-dir", "--textdir=out", "-h2", "--max-delete"}) {
    cases.push_back({{"--dry-run", word}, {}, word});
  }
  for (const char* word : {"--Max-Delete=5", "--max-delete"}) {
    cases.push_back({{}, {word}, word});
    cases.push_back({{}, {word, "--dry-run"}, word});
  }
  // "--wait 1800" would otherwise pass the number over and wait without end.
  cases.push_back({{"--wait", "1800"}, {}, "--wait"});
  cases.push_back({{"--dry-run", "--wait", "0"}, {}, "--wait"});
  BbsDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeSampleAfterARun(dir));
  const DirState before = StateOf(dir.path());
  for (const Case& c : cases) {
    const std::vector<std::string> words = With(With(c.before, With(kSampleRules, {"Log"})), c.after);
    std::string line;
    for (const std::string& word : words) line += word + " ";
    SCOPED_TRACE(line);
    RunResult run = RunBinary(dir, words);
    EXPECT_EQ(run.status, 2);
    const bool spaceForEquals =
        c.bad == "--text-dir" || c.bad == "--max-delete" || c.bad == "--wait";
    // A --restore=NAME whose NAME is no generation's name is a bad value.
    const bool badValue = c.bad.rfind("--restore=", 0) == 0;
    EXPECT_EQ(run.out.rfind(kBanner + (spaceForEquals ? "\r\n" + c.bad + " takes its value after an equals sign"
                                       : badValue     ? "\r\nBad value in " + c.bad + ": --restore takes"
                                                      : "\r\nUnknown option " + c.bad + ": "),
                            0),
              0u)
        << run.out;
    EXPECT_EQ(run.err.find("> User"), std::string::npos) << "no user was assessed";
  }
  ExpectSameState(before, StateOf(dir.path()));
}

// Bulletins from every form of text path, or from --text-dir, land where
// asked and nowhere else, as the same bulletins a run writes beside the user
// base. The text path is a prefix: without a final separator its last part
// begins each bulletin's name, and the directory that holds them is the one
// locked and synced, so the night ends with status 0, no journal left, and
// the next night does the same.
TEST(DashOptions, BulletinsLandWhereAsked) {
  BbsDir sample;
  ASSERT_NO_FATAL_FAILURE(MakeSample(sample));
  BbsDir reference;
  CopyFiles(sample, reference);
  ASSERT_EQ(RunBinary(reference, kSampleRules).status, 0);
  const std::string plain = reference.Read("quills.asc");
  const std::string ansi = reference.Read("quills.ans");
  ASSERT_FALSE(plain.empty());

  struct Case {
    const char* label;
    std::string textPath;
    std::vector<std::string> dash;
    std::vector<std::string> subdirs;
    std::string expected;  // relative to the BBS directory; "" for the BBS directory
    std::string namePrefix;  // what each bulletin's name begins with there
  };
  BbsDir elsewhere;  // an absolute text path or --text-dir outside the BBS directory
  const std::vector<Case> cases = {
      {"empty", "", {}, {}, "", ""},
      {"backslash", "txt\\", {}, {"txt"}, "txt", ""},
      {"nested backslashes", "bbs\\txt\\", {}, {"bbs", "bbs/txt"}, "bbs/txt", ""},
      {"no final separator", "txt\\pre", {}, {"txt"}, "txt", "pre"},
      {"nested, no final separator", "bbs\\txt\\pre", {}, {"bbs", "bbs/txt"}, "bbs/txt", "pre"},
      {"a bare name", "pfx", {}, {}, "", "pfx"},
      {"with ..", "txt\\..\\bbs\\", {}, {"txt", "bbs"}, "bbs", ""},
      {"with .., no final separator", "txt\\..\\bbs\\pre", {}, {"txt", "bbs"}, "bbs", "pre"},
      {"absolute", elsewhere.path() + "/", {}, {}, elsewhere.path(), ""},
      {"absolute, no final separator", elsewhere.path() + "/pre", {}, {}, elsewhere.path(), "pre"},
      {"--text-dir without slash", "txt\\", {"--text-dir=out"}, {"txt", "out"}, "out", ""},
      {"--text-dir with slash", "txt\\", {"--text-dir=out/"}, {"txt", "out"}, "out", ""},
      {"--text-dir over a prefix", "txt\\pre", {"--text-dir=out"}, {"txt", "out"}, "out", ""},
      {"--text-dir over a drive letter", "C:\\RA\\TXT\\", {"--text-dir=out"}, {"out"}, "out", ""},
      {"leftmost --text-dir", "", {"--text-dir=out", "--text-dir=txt"}, {"txt", "out"}, "out", ""},
      {"--text-dir absolute", "txt\\", {"--text-dir=" + elsewhere.path()}, {"txt"},
       elsewhere.path(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir;
    CopyFiles(sample, dir);
    dir.Write("CONFIG.RA", MakeConfig(c.textPath));
    for (const std::string& sub : c.subdirs) dir.MakeSubdir(sub);
    const std::string where =
        c.expected.empty() ? dir.path() : c.expected[0] == '/' ? c.expected : dir.PathOf(c.expected);
    // The second night assesses the first night's output: its bulletins are
    // those of a second night beside the user base.
    BbsDir second;
    CopyFiles(reference, second);
    ASSERT_EQ(RunBinary(second, kSampleRules).status, 0);
    const std::string expectedPlain[] = {plain, second.Read("quills.asc")};
    const std::string expectedAnsi[] = {ansi, second.Read("quills.ans")};
    for (int night = 0; night < 2; ++night) {
      SCOPED_TRACE("night " + std::to_string(night + 1));
      // The dry run first: it finds the same directory and changes nothing
      // in it, nor where the bulletins go.
      const DirState dirBefore = StateOf(dir.path());
      const DirState whereBefore = StateOf(where);
      const RunResult dry = RunBinary(dir, With(With(c.dash, kSampleRules), {"--dry-run"}));
      EXPECT_EQ(dry.status, 0) << dry.out;
      ExpectSameState(dirBefore, StateOf(dir.path()));
      ExpectSameState(whereBefore, StateOf(where));
      RunResult run = RunBinary(dir, With(c.dash, kSampleRules));
      ASSERT_EQ(run.status, 0) << run.out;
      struct stat st;
      EXPECT_NE(lstat(dir.PathOf("quillcount.journal").c_str(), &st), 0) << "journal left";
      EXPECT_EQ(ReadFileBytes(where + "/" + c.namePrefix + "quills.asc"), expectedPlain[night]);
      EXPECT_EQ(ReadFileBytes(where + "/" + c.namePrefix + "quills.ans"), expectedAnsi[night]);
    }
    // Nowhere else, under neither name.
    std::vector<std::string> places = {dir.path()};
    for (const std::string& sub : c.subdirs) places.push_back(dir.PathOf(sub));
    for (const std::string& place : places) {
      for (const std::string& prefix : {std::string(), c.namePrefix}) {
        if (place == where && prefix == c.namePrefix) continue;
        struct stat st;
        EXPECT_NE(stat((place + "/" + prefix + "quills.asc").c_str(), &st), 0) << place;
        EXPECT_NE(stat((place + "/" + prefix + "quills.ans").c_str(), &st), 0) << place;
      }
    }
    unlink((elsewhere.path() + "/" + c.namePrefix + "quills.asc").c_str());
    unlink((elsewhere.path() + "/" + c.namePrefix + "quills.ans").c_str());
  }
}

std::string BackslashesAsSlashes(std::string path) {
  for (char& c : path) c = c == '\\' ? '/' : c;
  return path;
}

TEST(DashOptions, BulletinDirectoryThatCannotBeOpenedHintsAtTextDirOnlyForADrivePath) {
  struct Case {
    std::string textPath;
    std::vector<std::string> dash;
    bool hint;
  };
  const std::vector<Case> cases = {
      {"C:\\RA\\TXT\\", {}, true},
      {"d:\\bbs\\", {}, true},
      {"missing\\", {}, false},
      {"C:\\RA\\TXT\\", {"--text-dir=nowhere"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.textPath + (c.dash.empty() ? "" : " " + c.dash[0]));
    BbsDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeSample(dir));
    dir.Write("CONFIG.RA", MakeConfig(c.textPath));
    const DirState before = StateOf(dir.path());
    RunResult run = RunBinary(dir, With(c.dash, kSampleRules));
    EXPECT_EQ(run.status, 1);
    // The reason line names the path tried, in the BBS directory unless it
    // is absolute, and the way to give another.
    const std::string tried =
        c.dash.empty() ? BackslashesAsSlashes(c.textPath) : std::string("nowhere/");
    std::string expected = kBanner + "\r\nUnable to open  QUILLS.ASC\r\nUnable to create " + tried +
                           "quills.asc.qc-new: No such file or directory (in " + dir.path() + ")";
    if (c.hint) {
      expected += ". CONFIG.RA puts the bulletins in " + c.textPath +
                  ", a DOS drive path: give the bulletin directory with --text-dir=DIR.\r\n";
    } else if (c.dash.empty()) {
      expected += "; the bulletin directory is CONFIG.RA's text path, --text-dir=DIR gives another.\r\n";
    } else {
      expected += ".\r\n";
    }
    EXPECT_EQ(run.out, expected);
    ExpectSameState(before, StateOf(dir.path()));
  }
}

// A known option with a value it cannot take is refused as that option's
// error, before any file is opened; a dry run does not change that.
TEST(DashOptions, MalformedValueIsACommandLineErrorNamingItsOption) {
  const struct {
    const char* word;
    const char* option;
  } malformed[] = {
      {"--max-delete=", "--max-delete"},     {"--max-delete=x", "--max-delete"},
      {"--max-delete=-1", "--max-delete"},   {"--max-delete=+1", "--max-delete"},
      {"--max-delete=1.5", "--max-delete"},  {"--max-delete=101%", "--max-delete"},
      {"--max-delete=%", "--max-delete"},    {"--max-delete=5%%", "--max-delete"},
      {"--max-delete=%5", "--max-delete"},   {"--max-delete= 5", "--max-delete"},
      {"--max-delete=5 ", "--max-delete"},   {"--max-delete=0x10", "--max-delete"},
      {"--max-delete=1e3", "--max-delete"},  {"--max-delete=5 %", "--max-delete"},
      {"--max-delete=1000000001", "--max-delete"},
      {"--text-dir=", "--text-dir"},
  };
  BbsDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeSampleAfterARun(dir));
  const DirState before = StateOf(dir.path());
  for (const auto& c : malformed) {
    for (bool dry : {false, true}) {
      SCOPED_TRACE(std::string(c.word) + (dry ? " with --dry-run" : ""));
      std::vector<std::string> words = With(kSampleRules, {c.word});
      if (dry) words.push_back("--dry-run");
      RunResult run = RunBinary(dir, words);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out.rfind(kBanner + "\r\nBad value in " + c.word + ": " + c.option + " takes ",
                              0),
                0u)
          << run.out;
      EXPECT_EQ(run.err.find("> User"), std::string::npos) << "no user was assessed";
    }
  }
  ExpectSameState(before, StateOf(dir.path()));
}

}  // namespace
}  // namespace test
}  // namespace qc
