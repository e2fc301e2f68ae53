// The option words and the dash options, against a second, plain reading of
// the rules: case-insensitive keyword prefixes compared in a fixed order,
// the number at a fixed position, the leftmost word of a keyword winning,
// defaults for values given as 0, numbers outside -32768..32767 refused.
//
// Input: words separated by line feeds; a word may hold any other byte,
// zero bytes too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/options.h"

namespace {

using qc::FlagRef;

// Ending in abort is what makes the fuzzer keep the input as a failure; stderr names the rule that
// broke.
[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "option words: %s\n", what);
  abort();
}

void Expect(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Shifts ASCII capitals only, whatever the locale: 'R' (82) becomes 'r' (114), and bytes from 0x80
// up stay as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The part of a word that counts: up to a zero byte, at most 57 characters.
std::string Examined(const std::string& word) {
  // Without a zero byte find gives npos, and substr then takes the whole word.
  std::string part = word.substr(0, word.find('\0'));
  return part.substr(0, 57);
}

// The positions carry meaning: NumberAt, Read and CheckOptionWords use 1 for ram, 2 to 4 for the
// levels, 5 for kil, 6 for del and 7 to 9 for the flags, so a reordering must change them too. No
// entry is a prefix of another, so at most one fits a word.
const char* const kKeywords[] = {"log", "ram", "llow", "lnor", "lvip",
                                 "kil", "del", "fnor", "flow", "fvip"};

// Index into kKeywords, or -1.
int Keyword(const std::string& word) {
  for (int k = 0; k < 10; ++k) {
    const std::string key = kKeywords[k];
    // Keeps word[i] below inside the word. Letters after the keyword do not matter: "Logging"
    // still counts as log.
    if (word.size() < key.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size(); ++i) same = same && Lower(word[i]) == key[i];
    if (same) return k;
  }
  return -1;
}

// Where a keyword's number starts: 3 for ram, kil, del; 4 for the levels;
// 5 for the flags (after the set letter).
size_t NumberAt(int keyword) {
  switch (keyword) {
    case 1: case 5: case 6: return 3;
    case 2: case 3: case 4: return 4;
    default: return 5;
  }
}

struct Number {
  bool fits = true;  // within -32768..32767
  long value = 0;
};

// Reads blanks, one optional sign, then digits up to the first other byte: "Ram -12x" read from 3
// gives -12. Without digits the value is 0, which the callers treat like a 0 given. `at` may start
// past the end ("fnor" with 5), so each access tests it first.
Number ReadNumber(const std::string& word, size_t at) {
  while (at < word.size() && (word[at] == ' ' || (word[at] >= '\t' && word[at] <= '\r'))) ++at;
  bool negative = false;
  // Steps over one sign only; in "--5" the second dash is no digit, so the value is 0.
  if (at < word.size() && (word[at] == '+' || word[at] == '-')) negative = word[at++] == '-';
  Number number;
  long magnitude = 0;
  for (; at < word.size() && word[at] >= '0' && word[at] <= '9'; ++at) {
    magnitude = magnitude * 10 + (word[at] - '0');
    // The cap keeps a long row of digits from overflowing. Exactly 40000 passes here and is
    // refused by the range test after the loop.
    if (magnitude > 40000) {
      number.fits = false;
      magnitude = 40000;  // far enough outside; the rest of the digits change nothing
    }
  }
  number.value = negative ? -magnitude : magnitude;
  // The range is lopsided, so the sign has to be applied first: 32768 fits with a minus and not
  // without.
  if (number.value < -32768 || number.value > 32767) number.fits = false;
  return number;
}

struct Model {
  bool given[10] = {};
  long value[10] = {};
  FlagRef flag[10];
  std::string outOfRange;
};

Model Read(const std::vector<std::string>& words) {
  Model model;
  for (const std::string& original : words) {
    const std::string word = Examined(original);
    const int k = Keyword(word);
    if (k < 0) continue;
    if (k > 0) {
      Number number = ReadNumber(word, NumberAt(k));
      // Tested before asking whether the keyword was already given, so a repeat whose value would
      // be ignored is still refused: "Ram5" then "Ram99999" reports the second. The whole word is
      // kept, not the examined part.
      if (!number.fits && model.outOfRange.empty()) model.outOfRange = original;
      if (!model.given[k]) {
        model.value[k] = number.value;
        if (k >= 7) {
          FlagRef flag;
          // The set letter follows the four letters of the keyword: "FnorB3" gives set 1 and flag
          // 3. A missing letter, or one outside a to d, gives set -1.
          char letter = word.size() >= 5 ? Lower(word[4]) : '\0';
          flag.setIndex = static_cast<int16_t>(letter >= 'a' && letter <= 'd' ? letter - 'a' : -1);
          // A refused number may not fit in 16 bits, but CheckOptionWords returns before it
          // compares the flags of such words.
          flag.flagNumber = static_cast<int16_t>(number.value);
          model.flag[k] = flag;
        }
      }
    }
    // Set only after the value is stored, since the test above relies on it to keep the first
    // word's value.
    model.given[k] = true;
  }
  return model;
}

void CheckOptionWords(const std::vector<std::string>& words) {
  const Model model = Read(words);
  const std::string refused = qc::FindOutOfRangeNumber(words);
  Expect(refused == model.outOfRange, "the word refused for its number");
  const qc::RunSettings s = qc::ParseOptions(words);  // never fails, even for refused words
  if (!refused.empty()) return;

  const bool levelMode = model.given[2] || model.given[3] || model.given[4];
  // Fvip alone (index 9) does not switch flag mode on, though its flag is still compared below.
  const bool flagMode = model.given[7] || model.given[8];
  Expect(s.logEnabled == model.given[0], "Log");
  Expect(s.levelMode == levelMode, "level mode");
  Expect(s.flagMode == flagMode, "flag mode");
  // A keyword that was not given has value 0 in the model, so one test covers both "Ram0" and no
  // Ram at all. Negative numbers pass through.
  auto or_default = [](long value, long fallback) { return value == 0 ? fallback : value; };
  Expect(s.ratioLimit == or_default(model.value[1], 10), "Ram");
  Expect(s.idleDays == or_default(model.value[6], 1000), "Del");
  Expect(s.killLevel == model.value[5], "Kil");
  // One level word is enough to bring in the defaults of the other two: "Llow7" alone gives 7, 20
  // and 50. Without any, all three are 0.
  Expect(s.highRatioLevel == (levelMode ? or_default(model.value[2], 15) : 0), "Llow");
  Expect(s.normalLevel == (levelMode ? or_default(model.value[3], 20) : 0), "Lnor");
  Expect(s.bonusLevel == (levelMode ? or_default(model.value[4], 50) : 0), "Lvip");
  const FlagRef* parsed[3] = {&s.normalFlag, &s.highRatioFlag, &s.untouchableFlag};
  for (int k = 7; k <= 9; ++k) {
    FlagRef expected = model.flag[k];
    // Left out, Fnor and Flow name no flag (number 0 has no mask), while Fvip stands for set 0,
    // flag 1, which is A1.
    if (!model.given[k]) expected = k == 9 ? FlagRef{0, 1} : FlagRef{0, 0};
    const FlagRef& got = *parsed[k - 7];
    Expect(got.setIndex == expected.setIndex && got.flagNumber == expected.flagNumber, "flag");
    const uint8_t mask = qc::Mask(got);
    // Taking 1 away and masking clears the lowest set bit: 0x10 leaves 0, while 0x18 would leave
    // 0x10.
    Expect(mask == 0 || (mask & (mask - 1)) == 0, "a flag mask is one bit or none");
    const bool names = got.setIndex >= 0 && got.setIndex <= 3 && got.flagNumber >= 1 &&
                       got.flagNumber <= 8;
    Expect((mask != 0) == names, "a mask exactly for flags A1 to D8");
  }
}

// A generation's name as --generations lists it: BAK, or a real date from
// 1980 on, YYYYMMDD, perhaps with an extension 1 to 999 (no leading zero).
bool GenerationNameModel(const std::string& name) {
  if (name == "BAK") return true;
  const size_t dot = name.find('.');
  // Only the first dot splits the name; a second one lands in the extension and fails the digits
  // test. The npos case is kept apart because dot + 1 would wrap to 0.
  const std::string date = name.substr(0, dot), extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  auto digits = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  };
  if (date.size() != 8 || !digits(date)) return false;
  // digits() refuses an empty extension first, so extension[0] is a real character by the time it
  // is compared.
  if (dot != std::string::npos && (!digits(extension) || extension.size() > 3 || extension[0] == '0')) {
    return false;
  }
  // std::stoi cannot throw here, as all eight characters are known to be digits.
  const int year = std::stoi(date.substr(0, 4)), month = std::stoi(date.substr(4, 2)),
            day = std::stoi(date.substr(6, 2));
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes days; month 00 would otherwise read before the array.
  return year >= 1980 && month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1];
}

// Walks all words even after a bad one, as later options still count, and compares the whole
// result at the end. For options with a value the first well-formed one wins, and malformed ones
// leave it open.
void CheckDashOptions(const std::vector<std::string>& words) {
  const qc::DashOptions d = qc::ParseDashOptions(words);
  std::string bad, badOption;
  bool help = false, version = false, dry = false, restore = false, generations = false,
       textDir = false, maxDelete = false, quiet = false, wait = false, spaceForEquals = false;
  long waitSeconds = -1;
  std::string dir, restoreName, restoreWord;
  long limit = 0;
  bool percent = false;
  int keep = 1;
  bool keepSeen = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Words without a leading dash belong to the other check. A lone "-" does go on and ends up
    // unknown.
    if (word.empty() || word[0] != '-') continue;
    bool known = true;
    std::string option;  // the known option of a malformed value
    if (word == "--help" || word == "-h") {
      help = true;
    } else if (word == "--version") {
      version = true;
    } else if (word == "--dry-run") {
      dry = true;
    } else if (word == "--restore") {
      restore = true;
    } else if (word.rfind("--restore=", 0) == 0) {
      known = GenerationNameModel(word.substr(10));
      if (!known) option = "--restore";
      // restoreWord records that a name was taken, since BAK leaves restoreName empty:
      // "--restore=BAK" then "--restore=20240105" keeps the empty name. A plain "--restore" takes
      // none, so a later name still counts.
      if (known && restoreWord.empty()) {
        restoreWord = word;
        restoreName = word.substr(10) == "BAK" ? "" : word.substr(10);
      }
      restore = restore || known;
    } else if (word == "--generations") {
      generations = true;
    } else if (word == "--quiet") {
      quiet = true;
    } else if (word == "--wait") {
      // A number as the next word is its value with a space for the '='.
      const std::string next = i + 1 < words.size() ? words[i + 1] : std::string();
      // "--wait 30" is refused with badOption "--wait", and the 30 itself is then skipped for lack
      // of a dash. Before "30x" the option counts as a plain "--wait".
      if (!next.empty() && next.find_first_not_of("0123456789") == std::string::npos) {
        known = false;
        option = "--wait";
        // Describes the first bad word only, so it must be decided before `bad` is filled at the
        // end of the turn.
        if (bad.empty()) spaceForEquals = true;
      } else {
        wait = true;
      }
    } else if (word.rfind("--wait=", 0) == 0) {
      const std::string value = word.substr(7);
      known = !value.empty();
      long n = 0;
      for (char c : value) {
        // Once a character fails, the short circuit leaves n alone, so it grows at most one digit
        // past the limit. 1000000000 is still accepted, 1000000001 is not.
        known = known && c >= '0' && c <= '9' && (n = n * 10 + (c - '0')) <= 1000000000L;
      }
      if (!known) option = "--wait";
      // An earlier plain "--wait" also counts as first, so "--wait" then "--wait=5" leaves
      // waitSeconds at -1. The flag is therefore updated after this line.
      if (known && !wait) waitSeconds = n;
      wait = wait || known;
    } else if (word.rfind("--keep=", 0) == 0) {
      const std::string value = word.substr(7);
      known = !value.empty();
      long n = 0;
      for (char c : value) known = known && c >= '0' && c <= '9' && (n = n * 10 + (c - '0')) <= 99;
      known = known && n >= 1;
      if (!known) option = "--keep";
      // keepSeen is needed because 1 is also the default: "--keep=1" then "--keep=5" must stay 1.
      if (known && !keepSeen) keep = static_cast<int>(n);
      keepSeen = keepSeen || known;
    } else if (word == "--text-dir" || word == "--max-delete" || word == "--keep") {
      // Its value given as the next word.
      known = false;
      option = word;
      if (bad.empty()) spaceForEquals = true;
    } else if (word.rfind("--text-dir=", 0) == 0) {
      known = word.size() > 11;
      if (!known) option = "--text-dir";
      if (known && !textDir) dir = word.substr(11);
      textDir = textDir || known;
    } else if (word.rfind("--max-delete=", 0) == 0) {
      std::string value = word.substr(13);
      const bool isPercent = !value.empty() && value.back() == '%';
      // With the sign gone the rest must be digits, so "%" alone is refused as empty, "25%" gives
      // 25 with percent set, and "101%" exceeds its limit of 100.
      if (isPercent) value.pop_back();
      const long most = isPercent ? 100 : 1000000000L;
      known = !value.empty();
      long n = 0;
      for (char c : value) {
        known = known && c >= '0' && c <= '9' && (n = n * 10 + (c - '0')) <= most;
      }
      if (!known) option = "--max-delete";
      if (known && !maxDelete) {
        maxDelete = true;
        limit = n;
        percent = isPercent;
      }
    } else {
      known = false;
    }
    // Word and option are stored together, so both describe the same first bad word; the option
    // stays empty when the word is no known option at all.
    if (!known && bad.empty()) {
      bad = word;
      badOption = option;
    }
  }
  Expect(d.badWord == bad, "the first unknown dash word");
  Expect(d.badOption == badOption, "the option of a malformed value");
  Expect(d.help == help && d.version == version && d.dryRun == dry && d.restore == restore,
         "--help, --version, --dry-run, --restore");
  Expect(d.hasTextDir == textDir && d.textDir == dir, "--text-dir");
  Expect(d.hasMaxDelete == maxDelete && d.maxDelete == limit && d.maxDeletePercent == percent,
         "--max-delete");
  Expect(d.generations == generations, "--generations");
  Expect(d.keep == keep, "--keep");
  Expect(d.restoreName == restoreName, "--restore=NAME");
  Expect(d.quiet == quiet, "--quiet");
  Expect(d.wait == wait && d.waitSeconds == waitSeconds, "--wait");
  Expect(d.spaceForEquals == spaceForEquals, "a space for the '='");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Starting with one word means empty input still checks a single empty word, and a line feed at
  // the end adds an empty one.
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size && words.size() <= 24; ++i) {
    if (data[i] == '\n') {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  // The loop stops as soon as a 25th word is opened; it is still empty then, and dropping it
  // leaves 24 complete ones.
  if (words.size() > 24) words.pop_back();
  CheckOptionWords(words);
  CheckDashOptions(words);
  return 0;
}
