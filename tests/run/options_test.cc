/*
 * Feeds command-line words to the option parser and compares the settings that come out, then does
 * the same for the functions that explain a command line to its reader. The tables pair a list of
 * words with the expected result, and a failed row prints its words through Join. The early tests
 * fix how words are read: the leftmost of a kind counts, case is ignored and numbers are cut to 16
 * bits. The later ones hold the warnings and the summary texts to that reading. The last test ties
 * both sides together by leaving words out and parsing again, so the parser and the explanations
 * have to change together.
 */
#include "run/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qc {
namespace {

using Words = std::vector<std::string>;

// Brackets keep the word boundaries visible in a failure: {"Ram", "3"} prints [Ram][3], which
// cannot be taken for [Ram3]. An empty list gives an empty string.
std::string Join(const Words& words) {
  std::string out;
  for (const std::string& w : words) out += "[" + w + "]";
  return out;
}

// The three levels stay 0 here because their defaults come in only with a level word. Of the
// flags, the untouchable one alone has a default, A1 (set 0, number 1); the other two hold set 0
// and number 0, whose mask is 0, so they name no flag.
TEST(OptionsTest, EmptyCommandLineGivesDefaults) {
  RunSettings s = ParseOptions({});
  EXPECT_EQ(s.ratioLimit, 10);
  EXPECT_EQ(s.idleDays, 1000);
  EXPECT_EQ(s.killLevel, 0);
  EXPECT_EQ(s.highRatioLevel, 0);
  EXPECT_EQ(s.normalLevel, 0);
  EXPECT_EQ(s.bonusLevel, 0);
  EXPECT_EQ(Mask(s.normalFlag), 0);
  EXPECT_EQ(Mask(s.highRatioFlag), 0);
  EXPECT_EQ(s.untouchableFlag.setIndex, 0);
  EXPECT_EQ(s.untouchableFlag.flagNumber, 1);
  EXPECT_FALSE(s.logEnabled);
  EXPECT_FALSE(s.levelMode);
  EXPECT_FALSE(s.flagMode);
}

// The member pointer lets one table cover settings of different names. A row checks that one field
// and says nothing of the others.
struct NumberCase {
  Words words;
  int16_t RunSettings::*field;
  int16_t expected;
};

// A number is read right after the three letters: blanks and one sign may lead it, and it ends at
// the first character that is no digit, so "Ram \t7x2" gives 7 and "Ram+-7" gives none. The low 16
// bits are kept, signed: 65539 - 65536 = 3, and 40000 - 65536 = -25536. The default is chosen
// after that cut, which is why Ram65536 ends at 10. Kil has no such fallback and keeps its 0.
TEST(OptionsTest, NumericOptions) {
  // Three letters and 54 zeros fill the 57 characters looked at, so a digit after them is the 58th
  // and is not seen: the value is 0 and becomes 10. With 53 zeros the 7 is the 57th character and
  // still counts.
  const std::string zeros54(54, '0');
  const NumberCase cases[] = {
      {{"Ram3", "Ram5"}, &RunSettings::ratioLimit, 3},  // leftmost wins
      {{"Del30", "Ram7", "Del45"}, &RunSettings::idleDays, 30},
      {{"ram3"}, &RunSettings::ratioLimit, 3},
      {{"RAM3"}, &RunSettings::ratioLimit, 3},
      {{"rAm3"}, &RunSettings::ratioLimit, 3},
      {{"Ramble"}, &RunSettings::ratioLimit, 10},
      {{"Ram", "3"}, &RunSettings::ratioLimit, 10},
      {{"Ra3"}, &RunSettings::ratioLimit, 10},
      {{"xRam3"}, &RunSettings::ratioLimit, 10},
      {{"Ram0"}, &RunSettings::ratioLimit, 10},
      {{"Ram-5"}, &RunSettings::ratioLimit, -5},
      {{"Ram+7"}, &RunSettings::ratioLimit, 7},
      {{"Ram \t7x2"}, &RunSettings::ratioLimit, 7},
      {{"Ram+-7"}, &RunSettings::ratioLimit, 10},
      {{"Ram65536"}, &RunSettings::ratioLimit, 10},  // low 16 bits are 0
      {{"Ram65539"}, &RunSettings::ratioLimit, 3},
      {{"Del0"}, &RunSettings::idleDays, 1000},
      {{"Del40000"}, &RunSettings::idleDays, -25536},
      {{"DEL30"}, &RunSettings::idleDays, 30},
      {{"Kil5"}, &RunSettings::killLevel, 5},
      {{"Kil0"}, &RunSettings::killLevel, 0},  // no default
      {{"Kil-3"}, &RunSettings::killLevel, -3},
      {{"Kil40000"}, &RunSettings::killLevel, -25536},
      {{"Kil"}, &RunSettings::killLevel, 0},
      // Only the first 57 characters are looked at.
      {{"Ram" + zeros54 + "3"}, &RunSettings::ratioLimit, 10},
      {{"Ram" + std::string(53, '0') + "7"}, &RunSettings::ratioLimit, 7},
      {{"?", "Ram4"}, &RunSettings::ratioLimit, 4},
  };
  for (const NumberCase& c : cases) {
    RunSettings s = ParseOptions(c.words);
    // The words are added to the message because the two compared numbers alone would not tell
    // which row failed.
    EXPECT_EQ(s.*c.field, c.expected) << Join(c.words);
  }
}

// The expected values go by the option words: llow is compared with highRatioLevel, lnor with
// normalLevel and lvip with bonusLevel.
struct LevelCase {
  Words words;
  bool levelMode;
  int16_t llow, lnor, lvip;
};

// One level word is enough to turn level mode on, and the levels not given then take 15, 20 and
// 50. A word with 0 or without a number turns the mode on too but leaves its own level at the
// default, as Lvip0 gives 50. A negative level is kept. Lno5 lacks the fourth letter, so it is no
// level word and the mode stays off.
TEST(OptionsTest, LevelOptionsAndTheirDefaults) {
  const LevelCase cases[] = {
      {{"Llow10"}, true, 10, 20, 50},
      {{"Lnor30"}, true, 15, 30, 50},
      {{"Lvip0"}, true, 15, 20, 50},
      {{"LVIP70", "lnor25", "lLoW5"}, true, 5, 25, 70},
      {{"Lnor"}, true, 15, 20, 50},
      {{"Llow-2", "Llow8"}, true, -2, 20, 50},
      {{"Ram3", "Kil5", "Del30"}, false, 0, 0, 0},
      {{"Lno5", "Lvi5"}, false, 0, 0, 0},
  };
  for (const LevelCase& c : cases) {
    RunSettings s = ParseOptions(c.words);
    EXPECT_EQ(s.levelMode, c.levelMode) << Join(c.words);
    EXPECT_EQ(s.highRatioLevel, c.llow) << Join(c.words);
    EXPECT_EQ(s.normalLevel, c.lnor) << Join(c.words);
    EXPECT_EQ(s.bonusLevel, c.lvip) << Join(c.words);
  }
}

// Log is matched by its first three letters and what follows is ignored, so Logfile and log99999
// switch the log on as well. The letters must start the word, which rules out xLog.
TEST(OptionsTest, LogKeyword) {
  const struct {
    Words words;
    bool logEnabled;
  } cases[] = {
      {{"Log"}, true},      {{"LOG"}, true},     {{"Logfile"}, true}, {{"log99999"}, true},
      {{"xLog"}, false},    {{"Lo"}, false},     {{"Lg"}, false},     {{"Ram3", "lOg"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseOptions(c.words).logEnabled, c.logEnabled) << Join(c.words);
  }
}

// setIndex and flagNumber are what was parsed, mask is what Mask makes of them. Keeping them apart
// shows that a word naming no flag still leaves its parts behind: FnorD9 gives set 3, number 9 and
// mask 0.
struct FlagCase {
  Words words;
  FlagRef RunSettings::*field;
  int16_t setIndex;
  int16_t flagNumber;
  uint8_t mask;
  bool flagMode;
};

// The fifth character picks the set, A to D as 0 to 3, and the number is read from the sixth on:
// FlowC5 is set 2, number 5, mask 1 << 4 = 16. In Fnor4 the 4 stands where the letter belongs, so
// the set is -1 and no number is left to read. Fnor and Flow words turn flag mode on even when
// they name no flag; Fvip words do not.
TEST(OptionsTest, FlagReferences) {
  const FlagCase cases[] = {
      {{"FnorD4"}, &RunSettings::normalFlag, 3, 4, 8, true},
      {{"FlowC5"}, &RunSettings::highRatioFlag, 2, 5, 16, true},
      {{"fvipa1"}, &RunSettings::untouchableFlag, 0, 1, 1, false},
      {{"fvipb2"}, &RunSettings::untouchableFlag, 1, 2, 2, false},
      {{"FVIPD8"}, &RunSettings::untouchableFlag, 3, 8, 128, false},
      {{"FvipD1", "FvipB3"}, &RunSettings::untouchableFlag, 3, 1, 1, false},
      {{"FnorD9"}, &RunSettings::normalFlag, 3, 9, 0, true},
      {{"FnorD0"}, &RunSettings::normalFlag, 3, 0, 0, true},
      {{"FnorD"}, &RunSettings::normalFlag, 3, 0, 0, true},
      {{"FlowD-1"}, &RunSettings::highRatioFlag, 3, -1, 0, true},
      {{"FvipD0"}, &RunSettings::untouchableFlag, 3, 0, 0, false},
      // A fifth character other than A to D, or none, names no flag.
      {{"FnorE4"}, &RunSettings::normalFlag, -1, 4, 0, true},
      {{"Fnor4"}, &RunSettings::normalFlag, -1, 0, 0, true},
      {{"Fnor"}, &RunSettings::normalFlag, -1, 0, 0, true},
      {{"FvipZ1"}, &RunSettings::untouchableFlag, -1, 1, 0, false},
  };
  for (const FlagCase& c : cases) {
    RunSettings s = ParseOptions(c.words);
    const FlagRef& flag = s.*c.field;
    EXPECT_EQ(flag.setIndex, c.setIndex) << Join(c.words);
    EXPECT_EQ(flag.flagNumber, c.flagNumber) << Join(c.words);
    EXPECT_EQ(Mask(flag), c.mask) << Join(c.words);
    EXPECT_EQ(s.flagMode, c.flagMode) << Join(c.words);
  }
}

// The untouchable flag must keep its default A1 when a different flag word is given, or a line
// with just FnorD4 would lose that protection.
TEST(OptionsTest, FlagWordsLeaveTheOtherFlagsAlone) {
  RunSettings s = ParseOptions({"FnorD4"});
  EXPECT_EQ(s.highRatioFlag.setIndex, 0);
  EXPECT_EQ(s.highRatioFlag.flagNumber, 0);
  EXPECT_EQ(s.untouchableFlag.setIndex, 0);
  EXPECT_EQ(s.untouchableFlag.flagNumber, 1);
}

// The number 257 is in the table because its low 8 bits are 1: a mask worked out after narrowing
// the number to a byte would wrongly give 1 for it.
TEST(OptionsTest, MaskNamesOnlyFlagsOneToEightOfSetsAToD) {
  const struct {
    int16_t setIndex, flagNumber;
    uint8_t mask;
  } cases[] = {
      {0, 1, 1},  {0, 8, 128}, {3, 4, 8},  {2, 5, 16}, {1, 0, 0},  {1, 9, 0},
      {1, -1, 0}, {-1, 1, 0},  {4, 1, 0},  {0, 257, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Mask(FlagRef{c.setIndex, c.flagNumber}), c.mask)
        << c.setIndex << "/" << c.flagNumber;
  }
  // Every flag number with the sets at and beyond the edges, and every set
  // with the flag numbers at and beyond theirs, against the plain rule.
  const auto plain = [](int setIndex, int flagNumber) -> int {
    // The range is checked before the shift, since shifting by a negative count or by more than
    // the width of an int is undefined.
    if (setIndex < 0 || setIndex > 3 || flagNumber < 1 || flagNumber > 8) return 0;
    return 1 << (flagNumber - 1);
  };
  for (int other : {-32768, -1, 0, 1, 3, 4, 8, 9, 32767}) {
    // The counter is an int on purpose: an int16_t is never greater than 32767, so the loop would
    // not end.
    for (int v = -32768; v <= 32767; ++v) {
      const int16_t value = static_cast<int16_t>(v);
      const int16_t fixed = static_cast<int16_t>(other);
      // ASSERT stops at the first mismatch; with 65536 values for each fixed one, a broken rule
      // would otherwise flood the output.
      ASSERT_EQ(Mask(FlagRef{fixed, value}), plain(other, v)) << other << "/" << v;
      ASSERT_EQ(Mask(FlagRef{value, fixed}), plain(v, other)) << v << "/" << other;
    }
  }
}

// The result is the word as it was typed, or an empty string when the numbers fit, with 32767 and
// -32768 still fitting. A word counts here even if an earlier one of its kind wins: Ram40000 is
// named although Ram3 sets the limit.
TEST(OptionsTest, OutOfRangeNumbersAreFound) {
  // Forty digits are more than a 64-bit integer can hold, so the check cannot rely on reading the
  // number whole first. The 2 to the 64th row is the sharper one: it would wrap to 0 in 64 bits
  // and look as if it were in range.
  const std::string nines40(40, '9');
  const struct {
    Words words;
    std::string expected;
  } cases[] = {
      {{"Del40000"}, "Del40000"},
      {{"Ram65536"}, "Ram65536"},
      {{"Kil40000"}, "Kil40000"},
      {{"Llow32768"}, "Llow32768"},
      {{"lnor-32769"}, "lnor-32769"},
      {{"Lvip99999"}, "Lvip99999"},
      {{"FnorD99999"}, "FnorD99999"},
      {{"FvipX40000"}, "FvipX40000"},  // the flag number counts whatever the letter
      {{"Ram" + nines40}, "Ram" + nines40},
      {{"Ram-" + nines40}, "Ram-" + nines40},
      {{"Del18446744073709551616"}, "Del18446744073709551616"},  // 2 to the 64th
      {{"Del-18446744073709551617"}, "Del-18446744073709551617"},
      {{"Ram3", "Del40000", "Kil40000"}, "Del40000"},  // the leftmost is named
      {{"Ram3", "Ram40000"}, "Ram40000"},
      {{"Ram32767", "Kil-32768", "FnorD32767", "Del"}, ""},
      {{"Log99999", "xRam99999", "99999", "Ra99999"}, ""},
      // Digits beyond the first 57 characters are not looked at.
      {{"Ram" + std::string(54, '0') + "99999"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindOutOfRangeNumber(c.words), c.expected) << Join(c.words);
  }
}

// A flag word whose set letter is there but whose number names no flag 1
// to 8 sets no flag; only the word that counts is named, and a word without
// a number is left to the passed-over words.
TEST(OptionsTest, FlagWordsNamingNoFlagAreFound) {
  // named and untouchable run in parallel, the second being true for Fvip words. With FnorD9
  // before FnorD4 the first is named, since it is the one that counts and the later, good word
  // does not replace it; in the other order there is nothing to tell.
  const struct {
    Words words;
    std::vector<std::string> named;
    std::vector<bool> untouchable;
  } cases[] = {
      {{"FnorD4", "FlowC5", "FvipA1"}, {}, {}},
      {{"FnorD9", "FlowC9", "FvipD9"}, {"FnorD9", "FlowC9", "FvipD9"}, {false, false, true}},
      {{"fnord0", "FLOWA-1"}, {"fnord0", "FLOWA-1"}, {false, false}},
      {{"FnorD", "FnorE4", "Flow"}, {}, {}},
      {{"FnorD4", "FnorD9"}, {}, {}},
      {{"FnorD9", "FnorD4"}, {"FnorD9"}, {false}},
      {{"Ram3", "Kil9"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.words));
    // The entries are split into two plain vectors so that a failure prints the words and the
    // marks themselves.
    std::vector<std::string> named;
    std::vector<bool> untouchable;
    for (const FlagWordNamingNone& flag : FlagWordsNamingNoFlag(c.words)) {
      named.push_back(flag.word);
      untouchable.push_back(flag.untouchable);
    }
    EXPECT_EQ(named, c.named);
    EXPECT_EQ(untouchable, c.untouchable);
  }
}

// What the summary shows of the option words: each value as the run uses
// it with the defaults marked, and the words that set nothing or took no
// value, with why.
TEST(OptionsTest, SettingsLineMarksDefaultsAndPassedOverWordsSayWhy) {
  // The settings come in a fixed order, the passed-over words in the order typed. A dash shows a
  // value not in use: the levels show it until a level word is given, after which Llow10 alone
  // brings Lnor20(default) and Lvip50(default). The mark tells a given value from a default that
  // equals it, as Kil0 differs from Kil0(default).
  const struct {
    Words words;
    std::string settings;
    std::string passedOver;
  } cases[] = {
      {{},
       "Ram10(default) Llow-(default) Lnor-(default) Lvip-(default) Kil0(default) "
       "Del1000(default) Fnor-(default) Flow-(default) FvipA1(default) Log-(default)",
       "none"},
      {{"Ram3", "Llow10", "Lnor20", "Lvip50", "FnorD4", "FlowC5", "Del30", "Kil5", "Log"},
       "Ram3 Llow10 Lnor20 Lvip50 Kil5 Del30 FnorD4 FlowC5 FvipA1(default) Log", "none"},
      // The mistypes of a nightly line: each value falls back to its default
      // and the word shows why.
      {{"Kill5", "Ram=3", "Del", "30", "Llow10", "Lnor=20"},
       "Ram10(default) Llow10 Lnor20(default) Lvip50(default) Kil0(default) Del1000(default) "
       "Fnor-(default) Flow-(default) FvipA1(default) Log-(default)",
       "Kill5 (Kil without a number), Ram=3 (Ram without a number), Del (Del without a number), "
       "30 (not an option word), Lnor=20 (Lnor without a number)"},
      // Leftmost wins; a 0 stands for the default; Kil0 given is no default.
      {{"Ram3", "Ram5", "Del0", "Kil0", "xLog", "Logfile", "LOG"},
       "Ram3 Llow-(default) Lnor-(default) Lvip-(default) Kil0 Del1000(default) "
       "Fnor-(default) Flow-(default) FvipA1(default) Log",
       "Ram5 (Ram3 comes first), xLog (not an option word), LOG (Logfile comes first)"},
      // Flag words: a set letter and a number name a flag; without either
      // the word names none; FvipD0 names none on purpose.
      {{"FnorE4", "FlowC", "FvipD0", "fvipb2"},
       "Ram10(default) Llow-(default) Lnor-(default) Lvip-(default) Kil0(default) "
       "Del1000(default) Fnor- Flow- Fvip- Log-(default)",
       "FnorE4 (Fnor without a flag A1 to D8), FlowC (Flow without a flag A1 to D8), "
       "fvipb2 (FvipD0 comes first)"},
      {{"fvipb2", "Ram-5", "Ram \t7"}, 
       "Ram-5 Llow-(default) Lnor-(default) Lvip-(default) Kil0(default) Del1000(default) "
       "Fnor-(default) Flow-(default) FvipB2 Log-(default)",
       "Ram \t7 (Ram-5 comes first)"},
      // Dash options are not option words.
      {{"--dry-run", "--max-delete=3", "Ram3"},
       "Ram3 Llow-(default) Lnor-(default) Lvip-(default) Kil0(default) Del1000(default) "
       "Fnor-(default) Flow-(default) FvipA1(default) Log-(default)",
       "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.words));
    EXPECT_EQ(SettingsText(c.words), c.settings);
    EXPECT_EQ(PassedOverText(PassedOverWords(c.words)), c.passedOver);
  }
}

// A setting that is not compared here could change unnoticed by the test below, so a field added
// to RunSettings belongs in this list too.
bool SameSettings(const RunSettings& a, const RunSettings& b) {
  // The parsed parts are compared rather than the masks: D9 and D0 both have mask 0, and a change
  // from one to the other would be missed.
  auto same = [](const FlagRef& x, const FlagRef& y) {
    return x.setIndex == y.setIndex && x.flagNumber == y.flagNumber;
  };
  return a.ratioLimit == b.ratioLimit && a.highRatioLevel == b.highRatioLevel &&
         a.normalLevel == b.normalLevel && a.bonusLevel == b.bonusLevel &&
         a.killLevel == b.killLevel && a.idleDays == b.idleDays &&
         same(a.normalFlag, b.normalFlag) && same(a.highRatioFlag, b.highRatioFlag) &&
         same(a.untouchableFlag, b.untouchableFlag) && a.logEnabled == b.logEnabled &&
         a.levelMode == b.levelMode && a.flagMode == b.flagMode;
}

// A word said to set nothing really sets nothing: the settings are the same
// without it; on these lines every word that is not listed matters.
TEST(OptionsTest, WordsPassedOverChangeNothingOfTheSettings) {
  const Words lines[] = {
      {"Ram3", "Ram5", "3", "xLog", "Del30", "Del45", "?", "FnorD4", "FnorC5", "Ra3"},
      {"Llow10", "Llow20", "Lnor", "Kil", "Kil7", "fvipb2", "FvipD1", "Logx", "Log"},
      {"FvipD0", "FvipA1", "Flow", "Flowc5", "--dry-run", "Lvip0", "Lvip70"},
  };
  for (const Words& words : lines) {
    SCOPED_TRACE(Join(words));
    Words kept;
    const std::vector<PassedOverWord> passedOver = PassedOverWords(words);
    // Walks the passed-over list in step with the words. An entry out of command-line order is not
    // met at its turn, so the index stops short of the end and the check after the loop fails.
    size_t next = 0;
    for (const std::string& word : words) {
      if (next < passedOver.size() && passedOver[next].word == word) {
        const PassedOverReason reason = passedOver[next++].reason;
        // Words without a value stay in kept although they are listed: a bare Lnor turns level
        // mode on and a bare Flow turns flag mode on, so dropping them could change the settings.
        if (reason != PassedOverReason::kNoValue) continue;  // a word without a value may set a mode
      }
      kept.push_back(word);
    }
    EXPECT_EQ(next, passedOver.size()) << "listed out of command-line order";
    EXPECT_TRUE(SameSettings(ParseOptions(kept), ParseOptions(words)));
    for (size_t i = 0; i < kept.size(); ++i) {
      // Dash options are neither option words nor listed as passed over, so taking one out rightly
      // changes nothing.
      if (kept[i][0] == '-') continue;
      Words without = kept;
      // The reverse check takes out one kept word at a time. Without Ram3 the first line falls
      // back to 10, which proves that the word matters; its rival Ram5 is already gone from kept
      // and cannot step in.
      without.erase(without.begin() + static_cast<long>(i));
      bool listed = false;
      for (const PassedOverWord& entry : passedOver) listed = listed || entry.word == kept[i];
      if (!listed) {
        EXPECT_FALSE(SameSettings(ParseOptions(without), ParseOptions(words)))
            << kept[i] << " is not listed as passed over but changes nothing";
      }
    }
  }
}

}  // namespace
}  // namespace qc
