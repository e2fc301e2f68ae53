/*
 * Reads the words that begin with '-' into a DashOptions, in one pass from left to right. A
 * repeated option with a value keeps its first valid value. A bad word does not stop the pass: the
 * first one is recorded for the caller to refuse, and the words after it are still read, so a
 * later --help is seen.
 */
#include "run/dash_options.h"

#include <cstdint>

namespace qc {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, at least one, at most `limit`.
bool ParseBoundedDigits(const std::string& text, long limit, long& value) {
  // On failure `value` is left as it was. Leading zeros are accepted: "007" gives 7.
  if (text.empty()) return false;
  int64_t result = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    result = result * 10 + (c - '0');
    // Checked after each digit, so `result` stays within ten times the limit plus 9 and cannot
    // overflow, however long the text.
    if (result > limit) return false;
  }
  value = static_cast<long>(result);
  return true;
}

bool StartsWith(const std::string& word, const std::string& prefix) {
  // A word shorter than the prefix compares as different, so it needs no length check.
  return word.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

DashOptions ParseDashOptions(const std::vector<std::string>& words) {
  static const std::string kTextDir = "--text-dir=";
  static const std::string kMaxDelete = "--max-delete=";
  static const std::string kWait = "--wait=";
  DashOptions options;
  for (const std::string& word : words) {
    if (word.empty() || word[0] != '-') continue;
    bool known = true;
    const char* malformedOption = "";  // the option whose value is wrong, if any
    if (word == "--help" || word == "-h") {
      options.help = true;
    } else if (word == "--version") {
      options.version = true;
    } else if (word == "--dry-run") {
      options.dryRun = true;
    } else if (word == "--restore") {
      options.restore = true;
    } else if (word == "--quiet") {
      options.quiet = true;
    } else if (word == "--wait") {
      // The bare form leaves waitSeconds at -1, no limit. As the first one wins, "--wait --wait=5"
      // waits without limit and "--wait=5 --wait" waits 5 seconds.
      if (!options.wait) options.wait = true;
    } else if (StartsWith(word, kWait)) {
      long seconds = 0;
      // Parsed even when an earlier --wait has won, so that a malformed repeat is still refused.
      known = ParseBoundedDigits(word.substr(kWait.size()), kMaxWaitSeconds, seconds);
      if (!known) malformedOption = "--wait";
      if (known && !options.wait) {
        options.wait = true;
        options.waitSeconds = seconds;
      }
    } else if (word + "=" == kTextDir || word + "=" == kMaxDelete) {
      // "--text-dir DIR": the value went into a word of its own.
      known = false;
      malformedOption = word == "--text-dir" ? "--text-dir" : "--max-delete";
      // The flag describes badWord, so it is set only when this word is about to become it, before
      // the assignment at the end of the loop.
      if (options.badWord.empty()) options.spaceForEquals = true;
    } else if (StartsWith(word, kTextDir)) {
      known = word.size() > kTextDir.size();
      if (!known) malformedOption = "--text-dir";
      // The leftmost one wins, as for the option words.
      if (known && !options.hasTextDir) {
        options.hasTextDir = true;
        options.textDir = word.substr(kTextDir.size());
      }
    } else if (StartsWith(word, kMaxDelete)) {
      std::string value = word.substr(kMaxDelete.size());
      // "5%" gives maxDelete 5 with the percent flag, and at most 100 is allowed. A lone "%"
      // leaves no digits and is refused.
      bool percent = !value.empty() && value.back() == '%';
      if (percent) value.pop_back();
      long number = 0;
      known = ParseBoundedDigits(value, percent ? 100L : kMaxDeleteLimit, number);
      if (!known) malformedOption = "--max-delete";
      if (known && !options.hasMaxDelete) {
        options.hasMaxDelete = true;
        options.maxDelete = number;
        options.maxDeletePercent = percent;
      }
    } else {
      known = false;
    }
    // badWord and badOption are set together from the same word. For an unknown option such as
    // "--dryrun", badOption stays empty.
    if (!known && options.badWord.empty()) {
      options.badWord = word;
      options.badOption = malformedOption;
    }
  }
  return options;
}

}  // namespace qc
