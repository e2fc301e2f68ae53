/*
 * Reads the option words into RunSettings and works out, for the run's messages, how each word
 * fared. ParseOptions walks the words from the right and overwrites, while UsesOf walks from the
 * left and notes the first word of each keyword; both arrive at the same winner, so a change to
 * one needs its match in the other. ExaminedPart, MatchKeyword and NumberIndex are their shared
 * steps: cut the word, find its keyword, find where its number begins. Numbers are read in two
 * ways, wrapped to 16 bits for the settings and at full width for the range check.
 */
#include "run/options.h"

#include <cstring>
#include <limits>

namespace qc {

namespace {

// The values serve as array indexes in KeywordName, UsesOf and SettingsText, so the order here
// must stay that of kNames, and kKeywordCount must grow with it.
enum class Keyword { none, log, ram, llow, lnor, lvip, kil, del, fnor, flow, fvip };

struct KeywordEntry {
  const char* text;
  Keyword keyword;
};

// Compared in this order; the first that matches decides.
constexpr KeywordEntry kKeywords[] = {
    {"log", Keyword::log},   {"ram", Keyword::ram},   {"llow", Keyword::llow},
    {"lnor", Keyword::lnor}, {"lvip", Keyword::lvip}, {"kil", Keyword::kil},
    {"del", Keyword::del},   {"fnor", Keyword::fnor}, {"flow", Keyword::flow},
    {"fvip", Keyword::fvip},
};

// Changes A to Z alone, whatever the locale; other bytes come back as they are.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The part of a word that is looked at: up to the first zero byte, at most
// kMaxWordLength characters.
std::string ExaminedPart(const std::string& word) {
  size_t length = std::strlen(word.c_str());
  if (length > kMaxWordLength) length = kMaxWordLength;
  return word.substr(0, length);
}

// Compares only the start of the word, so "Kill5" is Kil with "l5" where its number belongs, and
// "Logfile" is Log. No text in the table begins another one today; a longer keyword that begins
// with a shorter one would have to stand before it.
Keyword MatchKeyword(const std::string& word) {
  for (const KeywordEntry& entry : kKeywords) {
    size_t length = std::strlen(entry.text);
    // A word shorter than the keyword cannot match, and the loop below may then index it without a
    // further check.
    if (word.size() < length) continue;
    bool same = true;
    for (size_t i = 0; i < length && same; ++i) same = LowerAscii(word[i]) == entry.text[i];
    if (same) return entry.keyword;
  }
  return Keyword::none;
}

// The range from tab to carriage return takes in line feed, vertical tab and form feed too.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the digits of the number at `index` begin, and its sign.
size_t NumberStart(const std::string& word, size_t index, bool& negative) {
  negative = false;
  while (index < word.size() && IsCSpace(word[index])) ++index;
  // One sign at most is taken: in "Ram--3" the second dash is no digit, so the number reads as 0.
  // The index returned may be the word's end or beyond it, which callers test before they look at
  // a digit.
  if (index < word.size() && (word[index] == '+' || word[index] == '-')) {
    negative = word[index] == '-';
    ++index;
  }
  return index;
}

// The number at 0-based `index`, kept to its low 16 bits.
int16_t Number16(const std::string& word, size_t index) {
  bool negative = false;
  uint16_t value = 0;
  for (size_t i = NumberStart(word, index, negative); i < word.size() && IsDigit(word[i]); ++i) {
    // Unsigned arithmetic makes a long number wrap instead of overflowing: "Ram65539" goes 6, 65,
    // 655, 6553 and then 65539 - 65536 = 3. Without digits the result is 0, the same as for a
    // written 0; HasDigits tells the two apart.
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(word[i] - '0'));
  }
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

// The full number at 0-based `index`, held at the int64 limits when longer.
int64_t NumberWide(const std::string& word, size_t index) {
  bool negative = false;
  int64_t value = 0;
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max();
  for (size_t i = NumberStart(word, index, negative); i < word.size() && IsDigit(word[i]); ++i) {
    int digit = word[i] - '0';
    // Tests before multiplying, so that value * 10 + digit cannot pass the limit. Once held at
    // kLimit the value stays there for the digits that follow. The lowest result is -kLimit, so
    // the negation at the end cannot overflow either.
    if (value > (kLimit - digit) / 10) {
      value = kLimit;
    } else {
      value = value * 10 + digit;
    }
  }
  return negative ? -value : value;
}

// A flag reference: the set letter at position 5, the flag number from
// position 6. Any other set letter, or none, names no flag.
FlagRef ParseFlagRef(const std::string& word) {
  FlagRef flag;
  flag.setIndex = -1;
  // A matched flag keyword guarantees four characters only, so the set letter may be missing.
  // "FnorD4" gives setIndex 3 and flagNumber 4; "Fnor" gives -1 and 0, since Number16 reads
  // nothing beyond the end.
  if (word.size() >= 5) {
    char letter = LowerAscii(word[4]);
    if (letter >= 'a' && letter <= 'd') flag.setIndex = static_cast<int16_t>(letter - 'a');
  }
  flag.flagNumber = Number16(word, 5);
  return flag;
}

// The 0-based index of the number a keyword carries, or npos for Log.
size_t NumberIndex(Keyword keyword) {
  // The index is the keyword's length, plus one for the set letter of a flag word. Callers also
  // use the value 5 as the test for a flag keyword, so no other kind of keyword may return it.
  switch (keyword) {
    case Keyword::ram:
    case Keyword::kil:
    case Keyword::del:
      return 3;
    case Keyword::llow:
    case Keyword::lnor:
    case Keyword::lvip:
      return 4;
    case Keyword::fnor:
    case Keyword::flow:
    case Keyword::fvip:
      return 5;
    case Keyword::log:
    case Keyword::none:
      break;
  }
  return std::string::npos;
}

}  // namespace

// With "Ram3 Ram5" the 5 is stored first and the 3 then replaces it. The leftmost word wins even
// without a number: "Ram Ram5" ends with 0, which becomes the default 10 below.
RunSettings ParseOptions(const std::vector<std::string>& words) {
  RunSettings settings;
  // Rightmost first, so that the leftmost occurrence of a keyword wins.
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    const std::string word = ExaminedPart(*it);
    Keyword keyword = MatchKeyword(word);
    switch (keyword) {
      case Keyword::none:
        break;
      case Keyword::log:
        settings.logEnabled = true;
        break;
      case Keyword::ram:
        settings.ratioLimit = Number16(word, NumberIndex(keyword));
        break;
      // Any one of the three level words turns on level changes for all three levels.
      case Keyword::llow:
        settings.highRatioLevel = Number16(word, NumberIndex(keyword));
        settings.levelMode = true;
        break;
      case Keyword::lnor:
        settings.normalLevel = Number16(word, NumberIndex(keyword));
        settings.levelMode = true;
        break;
      case Keyword::lvip:
        settings.bonusLevel = Number16(word, NumberIndex(keyword));
        settings.levelMode = true;
        break;
      case Keyword::kil:
        settings.killLevel = Number16(word, NumberIndex(keyword));
        break;
      case Keyword::del:
        settings.idleDays = Number16(word, NumberIndex(keyword));
        break;
      case Keyword::fnor:
        settings.normalFlag = ParseFlagRef(word);
        settings.flagMode = true;
        break;
      case Keyword::flow:
        settings.highRatioFlag = ParseFlagRef(word);
        settings.flagMode = true;
        break;
      // Unlike Fnor and Flow, this word does not turn on flagMode.
      case Keyword::fvip:
        settings.untouchableFlag = ParseFlagRef(word);
        break;
    }
  }
  // A value given as 0 counts as not given.
  if (settings.levelMode) {
    // A number that is missing or wraps to 0 ends here as well: "Lnor", "Lnor0" and "Lnor65536"
    // all give 20. killLevel has no such step, so its 0 stays 0.
    if (settings.highRatioLevel == 0) settings.highRatioLevel = 15;
    if (settings.normalLevel == 0) settings.normalLevel = 20;
    if (settings.bonusLevel == 0) settings.bonusLevel = 50;
  }
  if (settings.ratioLimit == 0) settings.ratioLimit = 10;
  if (settings.idleDays == 0) settings.idleDays = 1000;
  return settings;
}

namespace {

// A keyword as the usage text writes it.
const char* KeywordName(Keyword keyword) {
  // One name for each Keyword value, in the order of the enum.
  static const char* const kNames[] = {"",    "Log", "Ram",  "Llow", "Lnor", "Lvip",
                                       "Kil", "Del", "Fnor", "Flow", "Fvip"};
  return kNames[static_cast<int>(keyword)];
}

constexpr int kKeywordCount = 11;  // Keyword::none included

bool HasDigits(const std::string& word, size_t index) {
  bool negative = false;
  const size_t start = NumberStart(word, index, negative);
  return start < word.size() && IsDigit(word[start]);
}

// How one option word fares in ParseOptions.
struct WordUse {
  Keyword keyword = Keyword::none;
  bool counts = false;    // the leftmost word of its keyword
  bool hasValue = false;  // a number where it belongs; for a flag word, its set letter too
  int winner = -1;        // the word of the same keyword that counts, when this one does not
};

// Gives one entry per word, at the word's own index. For "Ram3 Ram5" the first word finds no
// earlier Ram and counts; the second gets winner 0. A dash word keeps the entry's initial values;
// ParseOptions needs no such test, as no keyword begins with a dash.
std::vector<WordUse> UsesOf(const std::vector<std::string>& words) {
  std::vector<WordUse> uses(words.size());
  int first[kKeywordCount];
  for (int& index : first) index = -1;
  for (size_t i = 0; i < words.size(); ++i) {
    if (!words[i].empty() && words[i][0] == '-') continue;  // a dash option
    const std::string word = ExaminedPart(words[i]);
    WordUse& use = uses[i];
    use.keyword = MatchKeyword(word);
    const size_t at = NumberIndex(use.keyword);
    // Log carries no number, so it must not be reported as lacking one.
    if (use.keyword == Keyword::log) {
      use.hasValue = true;
    } else if (at != std::string::npos) {
      use.hasValue = HasDigits(word, at);
      if (at == 5) use.hasValue = use.hasValue && ParseFlagRef(word).setIndex >= 0;
    }
    int& firstOfKeyword = first[static_cast<int>(use.keyword)];
    // Has to be settled before the next line records this word as the first of its keyword. The
    // slot of Keyword::none is never written, so an unmatched word keeps winner -1.
    use.counts = use.keyword != Keyword::none && firstOfKeyword < 0;
    if (use.keyword != Keyword::none && firstOfKeyword < 0) firstOfKeyword = static_cast<int>(i);
    if (!use.counts) use.winner = firstOfKeyword;
  }
  return uses;
}

}  // namespace

std::vector<PassedOverWord> PassedOverWords(const std::vector<std::string>& words) {
  std::vector<PassedOverWord> passedOver;
  const std::vector<WordUse> uses = UsesOf(words);
  for (size_t i = 0; i < words.size(); ++i) {
    // The entry of a dash word looks like that of an unmatched word, so it has to be skipped here
    // again.
    if (!words[i].empty() && words[i][0] == '-') continue;
    const WordUse& use = uses[i];
    if (use.keyword == Keyword::none) {
      passedOver.push_back({words[i], PassedOverReason::kNoKeyword, std::string()});
    } else if (!use.counts) {
      passedOver.push_back({words[i], PassedOverReason::kEarlierWins,
                            words[static_cast<size_t>(use.winner)]});
    } else if (!use.hasValue) {
      passedOver.push_back({words[i], PassedOverReason::kNoValue, std::string()});
    }
  }
  return passedOver;
}

std::string PassedOverText(const std::vector<PassedOverWord>& passedOver) {
  if (passedOver.empty()) return "none";
  std::string text;
  for (const PassedOverWord& entry : passedOver) {
    if (!text.empty()) text += ", ";
    text += entry.word + " (";
    switch (entry.reason) {
      case PassedOverReason::kNoKeyword:
        text += "not an option word";
        break;
      case PassedOverReason::kNoValue: {
        // The entry does not carry its keyword, so it is found again from the word.
        const Keyword keyword = MatchKeyword(ExaminedPart(entry.word));
        text += std::string(KeywordName(keyword)) +
                (NumberIndex(keyword) == 5 ? " without a flag A1 to D8" : " without a number");
        break;
      }
      case PassedOverReason::kEarlierWins:
        text += entry.winner + " comes first";
        break;
    }
    text += ")";
  }
  return text;
}

// Takes the values from ParseOptions and the "(default)" marks from UsesOf. The pointers in
// `given` point into `words`, and at most one word counts for each keyword, so no slot is filled
// twice.
std::string SettingsText(const std::vector<std::string>& words) {
  const RunSettings settings = ParseOptions(words);
  // The word that counts for each keyword, if any.
  const std::string* given[kKeywordCount] = {};
  bool hasValue[kKeywordCount] = {};
  const std::vector<WordUse> uses = UsesOf(words);
  for (size_t i = 0; i < words.size(); ++i) {
    if (!uses[i].counts) continue;
    given[static_cast<int>(uses[i].keyword)] = &words[i];
    hasValue[static_cast<int>(uses[i].keyword)] = uses[i].hasValue;
  }
  std::string text;
  auto add = [&text](Keyword keyword, const std::string& value, bool byDefault) {
    if (!text.empty()) text += ' ';
    text += std::string(KeywordName(keyword)) + value + (byDefault ? "(default)" : "");
  };
  // A number a word gave, not a default that stands in for its 0.
  auto numberGiven = [&](Keyword keyword, bool zeroMeansDefault) {
    // "Ram0" has a digit but ends as the default, so it shows as "Ram10(default)"; "Kil0" shows as
    // "Kil0", because 0 is a value of its own there.
    const std::string* word = given[static_cast<int>(keyword)];
    if (!word || !hasValue[static_cast<int>(keyword)]) return false;
    return !zeroMeansDefault || Number16(ExaminedPart(*word), NumberIndex(keyword)) != 0;
  };
  auto number = [&](Keyword keyword, int16_t value, bool zeroMeansDefault) {
    add(keyword, std::to_string(value), !numberGiven(keyword, zeroMeansDefault));
  };
  auto level = [&](Keyword keyword, int16_t value) {
    if (settings.levelMode) {
      number(keyword, value, true);
    } else {
      add(keyword, "-", true);
    }
  };
  auto flag = [&](Keyword keyword, const FlagRef& value) {
    std::string shown = "-";
    // setIndex may be -1, so the letter is made only for a reference that names a flag. A flag
    // word that counts but names none shows "-" without the default mark.
    if (Mask(value) != 0) {
      shown = std::string(1, static_cast<char>('A' + value.setIndex)) +
              std::to_string(value.flagNumber);
    }
    add(keyword, shown, given[static_cast<int>(keyword)] == nullptr);
  };
  number(Keyword::ram, settings.ratioLimit, true);
  level(Keyword::llow, settings.highRatioLevel);
  level(Keyword::lnor, settings.normalLevel);
  level(Keyword::lvip, settings.bonusLevel);
  number(Keyword::kil, settings.killLevel, false);
  number(Keyword::del, settings.idleDays, true);
  flag(Keyword::fnor, settings.normalFlag);
  flag(Keyword::flow, settings.highRatioFlag);
  flag(Keyword::fvip, settings.untouchableFlag);
  add(Keyword::log, settings.logEnabled ? "" : "-", !settings.logEnabled);
  return text;
}

// A flag word without a set letter or digits is left to PassedOverWords, so the two lists share no
// word.
std::vector<FlagWordNamingNone> FlagWordsNamingNoFlag(const std::vector<std::string>& words) {
  std::vector<FlagWordNamingNone> none;
  const std::vector<WordUse> uses = UsesOf(words);
  for (size_t i = 0; i < words.size(); ++i) {
    const WordUse& use = uses[i];
    if (!use.counts || !use.hasValue || NumberIndex(use.keyword) != 5) continue;
    if (Mask(ParseFlagRef(ExaminedPart(words[i]))) != 0) continue;
    none.push_back({words[i], use.keyword == Keyword::fvip});
  }
  return none;
}

// Looks at every keyword's number, even in a word that an earlier one overrides, and at full
// width, since Number16 would already have turned 65539 into 3. The whole word is returned, not
// its examined part; it matched a keyword and so cannot be mistaken for the empty result.
std::string FindOutOfRangeNumber(const std::vector<std::string>& words) {
  for (const std::string& original : words) {
    const std::string word = ExaminedPart(original);
    size_t index = NumberIndex(MatchKeyword(word));
    if (index == std::string::npos) continue;
    int64_t value = NumberWide(word, index);
    if (value < -32768 || value > 32767) return original;
  }
  return std::string();
}

}  // namespace qc
