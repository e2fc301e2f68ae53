// The product's own dash options as read from the command line: each
// option and its value, the first bad word and what it is, a value given
// again, and the words --restore takes.
#include "run/dash_options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qc {
namespace {

using Words = std::vector<std::string>;

// The words as a trace shows them: { "--wait", "1800" }.
std::string Join(const Words& words) { return testing::PrintToString(words); }

TEST(DashOptionsTest, DashOptions) {
  const struct {
    Words words;
    bool help, version, dryRun;
    std::string textDir;  // empty: none
    long maxDelete;       // -1: none
    bool percent;
    std::string badWord;
  } cases[] = {
      {{"Ram3", "Log"}, false, false, false, "", -1, false, ""},
      {{"--help"}, true, false, false, "", -1, false, ""},
      {{"-h"}, true, false, false, "", -1, false, ""},
      {{"--version"}, false, true, false, "", -1, false, ""},
      {{"--dry-run", "Ram3"}, false, false, true, "", -1, false, ""},
      {{"--text-dir=/srv/bbs/txt"}, false, false, false, "/srv/bbs/txt", -1, false, ""},
      {{"--text-dir=a", "--text-dir=b"}, false, false, false, "a", -1, false, ""},
      {{"--max-delete=0"}, false, false, false, "", 0, false, ""},
      {{"--max-delete=1000000000"}, false, false, false, "", 1000000000, false, ""},
      {{"--max-delete=25%"}, false, false, false, "", 25, true, ""},
      {{"--max-delete=100%"}, false, false, false, "", 100, true, ""},
      {{"--max-delete=0%"}, false, false, false, "", 0, true, ""},
      {{"--max-delete=1000000001"}, false, false, false, "", -1, false, "--max-delete=1000000001"},
      {{"--max-delete=99999999999999999999999"}, false, false, false, "", -1, false,
       "--max-delete=99999999999999999999999"},
      {{"--max-delete=101%"}, false, false, false, "", -1, false, "--max-delete=101%"},
      {{"--max-delete=abc"}, false, false, false, "", -1, false, "--max-delete=abc"},
      {{"--max-delete=5x"}, false, false, false, "", -1, false, "--max-delete=5x"},
      {{"--max-delete=-5"}, false, false, false, "", -1, false, "--max-delete=-5"},
      {{"--max-delete=+5"}, false, false, false, "", -1, false, "--max-delete=+5"},
      {{"--max-delete="}, false, false, false, "", -1, false, "--max-delete="},
      {{"--max-delete=%"}, false, false, false, "", -1, false, "--max-delete=%"},
      {{"--max-delete"}, false, false, false, "", -1, false, "--max-delete"},
      {{"-"}, false, false, false, "", -1, false, "-"},
      {{"--"}, false, false, false, "", -1, false, "--"},
      {{"--HELP"}, false, false, false, "", -1, false, "--HELP"},
      {{"-H"}, false, false, false, "", -1, false, "-H"},
      {{"--help=1"}, false, false, false, "", -1, false, "--help=1"},
      {{"--text-dir"}, false, false, false, "", -1, false, "--text-dir"},
      {{"--text-dir="}, false, false, false, "", -1, false, "--text-dir="},
      {{"--dry-run", "--dryrun", "--bogus", "--help"}, true, false, true, "", -1, false,
       "--dryrun"},
      {{"-5", "Ram3"}, false, false, false, "", -1, false, "-5"},
  };
  for (const auto& c : cases) {
    DashOptions d = ParseDashOptions(c.words);
    SCOPED_TRACE(Join(c.words));
    EXPECT_EQ(d.help, c.help);
    EXPECT_EQ(d.version, c.version);
    EXPECT_EQ(d.dryRun, c.dryRun);
    EXPECT_EQ(d.hasTextDir, !c.textDir.empty());
    EXPECT_EQ(d.textDir, c.textDir);
    EXPECT_EQ(d.hasMaxDelete, c.maxDelete >= 0);
    if (c.maxDelete >= 0) {
      EXPECT_EQ(d.maxDelete, c.maxDelete);
      EXPECT_EQ(d.maxDeletePercent, c.percent);
    }
    EXPECT_EQ(d.badWord, c.badWord);
  }
}

// --restore is a word of its own; a bad word is told apart as a malformed
// value of a known option or no option at all, and only the first bad word
// counts.
TEST(DashOptionsTest, DashRestoreAndMalformedValues) {
  const struct {
    Words words;
    bool restore;
    std::string badWord;
    std::string badOption;
  } cases[] = {
      {{"--restore"}, true, "", ""},
      {{"Ram3", "--restore", "--dry-run"}, true, "", ""},
      {{"--restore=1"}, false, "--restore=1", "--restore"},
      {{"--Restore"}, false, "--Restore", ""},
      {{"--max-delete=4.5"}, false, "--max-delete=4.5", "--max-delete"},
      {{"--max-delete="}, false, "--max-delete=", "--max-delete"},
      {{"--max-delete=101%"}, false, "--max-delete=101%", "--max-delete"},
      {{"--max-delete=1000000001"}, false, "--max-delete=1000000001", "--max-delete"},
      {{"--text-dir="}, false, "--text-dir=", "--text-dir"},
      // A space where the '=' belongs: the option is named.
      {{"--text-dir", "out"}, false, "--text-dir", "--text-dir"},
      {{"--max-delete", "5"}, false, "--max-delete", "--max-delete"},
      // A number after --wait is its value written with a space, not an
      // option word; any other word after it is a word of its own.
      {{"--wait", "1800"}, false, "--wait", "--wait"},
      {{"--wait", "0", "Ram3"}, false, "--wait", "--wait"},
      {{"--wait", "Ram3"}, false, "", ""},
      {{"--wait", "18x"}, false, "", ""},
      {{"Ram3", "--wait"}, false, "", ""},
      {{"--wait=x"}, false, "--wait=x", "--wait"},
      {{"--wait="}, false, "--wait=", "--wait"},
      {{"--wait=-1"}, false, "--wait=-1", "--wait"},
      {{"--Wait"}, false, "--Wait", ""},
      {{"--quiet=1"}, false, "--quiet=1", ""},
      {{"--Max-Delete=5"}, false, "--Max-Delete=5", ""},
      {{"--bogus", "--max-delete=x"}, false, "--bogus", ""},
      {{"--max-delete=x", "--bogus"}, false, "--max-delete=x", "--max-delete"},
      {{"--text-dir=", "--max-delete=x"}, false, "--text-dir=", "--text-dir"},
      {{"--max-delete=5", "--text-dir=out"}, false, "", ""},
  };
  for (const auto& c : cases) {
    DashOptions d = ParseDashOptions(c.words);
    SCOPED_TRACE(Join(c.words));
    EXPECT_EQ(d.restore, c.restore);
    EXPECT_EQ(d.badWord, c.badWord);
    EXPECT_EQ(d.badOption, c.badOption);
    EXPECT_EQ(d.spaceForEquals, c.words[0] == c.badOption);
  }
}

// --restore=NAME takes a generation's name as --generations lists it and
// never a path: a name that could lead out of the directory of kept
// generations, or is no real date, is a bad value, refused before anything
// is opened. BAK is the .BAK generation, as --restore alone.
TEST(DashOptionsTest, RestoreNameIsAGenerationsNameNeverAPath) {
  const struct {
    std::string word;
    bool taken;
    std::string name;
  } cases[] = {
      {"--restore=20270101", true, "20270101"},
      {"--restore=20270101.1", true, "20270101.1"},
      {"--restore=20240229.999", true, "20240229.999"},
      {"--restore=BAK", true, ""},
      {"--restore=", false, ""},
      {"--restore=../x", false, ""},
      {"--restore=/abs", false, ""},
      {"--restore=20270101/..", false, ""},
      {"--restore=20270101/../../etc", false, ""},
      {"--restore=QCKEPT/20270101", false, ""},
      {"--restore=..", false, ""},
      {"--restore=20271301", false, ""},
      {"--restore=20230229", false, ""},
      {"--restore=20270101.0", false, ""},
      {"--restore=20270101.01", false, ""},
      {"--restore=20270101.1000", false, ""},
      {"--restore=bak", false, ""},
      {"--restore=20270101 ", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const DashOptions d = ParseDashOptions({c.word, "--quiet"});
    EXPECT_EQ(d.restore, c.taken);
    EXPECT_EQ(d.restoreName, c.name);
    EXPECT_EQ(d.badWord, c.taken ? "" : c.word);
    EXPECT_EQ(d.badOption, c.taken ? "" : "--restore");
  }
}

// --wait alone waits as long as it takes, --wait=SECONDS that long; the
// leftmost --wait word wins. --quiet is a word of its own.
TEST(DashOptionsTest, WaitAndQuiet) {
  const struct {
    Words words;
    bool wait;
    long seconds;
    bool quiet;
  } cases[] = {
      {{"Ram3"}, false, -1, false},
      {{"--wait"}, true, -1, false},
      {{"--wait=0"}, true, 0, false},
      {{"--wait=30", "--quiet"}, true, 30, true},
      {{"--wait", "--wait=5"}, true, -1, false},
      {{"--wait=5", "--wait"}, true, 5, false},
      {{"--wait=1000000000"}, true, 1000000000L, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.words));
    const DashOptions d = ParseDashOptions(c.words);
    EXPECT_EQ(d.badWord, "");
    EXPECT_EQ(d.wait, c.wait);
    EXPECT_EQ(d.waitSeconds, c.seconds);
    EXPECT_EQ(d.quiet, c.quiet);
  }
  EXPECT_EQ(ParseDashOptions({"--wait=1000000001"}).badWord, "--wait=1000000001");
}

// A dash option with a value given again: the leftmost word decides and
// each later one is noted as passed over (the summary says to take care).
TEST(DashOptionsTest, DashOptionGivenAgainIsNotedWithTheWordThatDecides) {
  using Repeats = std::vector<std::pair<std::string, std::string>>;
  const struct {
    Words words;
    Repeats repeated;  // {passed over, used}
  } cases[] = {
      {{"--max-delete=3", "--dry-run", "--max-delete=10"}, {{"--max-delete=10", "--max-delete=3"}}},
      {{"--max-delete=3", "--max-delete=3"}, {{"--max-delete=3", "--max-delete=3"}}},
      {{"--wait", "--wait=5", "--wait"}, {{"--wait=5", "--wait"}, {"--wait", "--wait"}}},
      {{"--text-dir=a", "Ram3", "--text-dir=b"}, {{"--text-dir=b", "--text-dir=a"}}},
      {{"--max-delete=5%", "--text-dir=a", "--wait=1"}, {}},
      // A malformed one is refused, not noted; flags without a value never.
      {{"--max-delete=3", "--max-delete=x"}, {}},
      {{"--quiet", "--quiet", "--dry-run", "--dry-run"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.words));
    Repeats repeated;
    for (const RepeatedWord& r : ParseDashOptions(c.words).repeated) {
      repeated.push_back({r.word, r.used});
    }
    EXPECT_EQ(repeated, c.repeated);
  }
  const DashOptions twice = ParseDashOptions({"--max-delete=3", "--max-delete=10"});
  EXPECT_EQ(twice.maxDelete, 3);
}

// --restore takes --quiet and --wait beside it and nothing else; the first
// word it does not take is the one named.
TEST(DashOptionsTest, RestoreRefusesEveryWordButQuietAndWait) {
  const struct {
    Words words;
    std::string refused;
  } cases[] = {
      {{"--restore"}, ""},
      {{"--restore", "--quiet", "--wait", "--wait=30"}, ""},
      {{"--restore", "--dry-run"}, "--dry-run"},
      {{"Ram3", "--restore"}, "Ram3"},
      {{"--restore", "3"}, "3"},
      {{"--restore", "--max-delete=5"}, "--max-delete=5"},
      {{"--restore", "--text-dir=x"}, "--text-dir=x"},
      {{"--restore", "--quiet", "Log", "--dry-run"}, "Log"},
      {{"--restore", "Kil40000"}, "Kil40000"},
      {{"--restore=20270101", "--quiet", "--wait=5"}, ""},
      {{"--restore=20270101", "--restore=20270101"}, ""},
      {{"--restore", "--restore=20270101"}, "--restore=20270101"},
      {{"--restore=20270101", "--restore=20270102"}, "--restore=20270102"},
      {{"--restore=20270101", "--generations"}, "--generations"},
      {{"--restore=20270101", "--dry-run"}, "--dry-run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.words));
    EXPECT_EQ(WordRestoreRefuses(c.words), c.refused);
  }
}

}  // namespace
}  // namespace qc
