#include "run/dash_options.h"

#include <cstdint>

#include "run/generations_list.h"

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

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool StartsWith(const std::string& word, const std::string& prefix) {
  // A word shorter than the prefix compares as different, so it needs no length check.
  return word.compare(0, prefix.size(), prefix) == 0;
}

const std::string kTextDir = "--text-dir=";
const std::string kMaxDelete = "--max-delete=";
const std::string kWait = "--wait=";
const std::string kKeep = "--keep=";
const std::string kRestore = "--restore=";

// The words that gave each option with a value its value: the leftmost one
// wins, as for the option words, and a later one is passed over.
struct FirstWords {
  std::string wait, textDir, maxDelete, keep, restore;
};

// Whether the option is taken from `word`: the first word of that option
// is; a later one is noted as passed over.
bool TakesFirst(std::string& first, const std::string& word, DashOptions& options) {
  if (first.empty()) {
    first = word;
    return true;
  }
  options.repeated.push_back({word, first});
  return false;
}

// The options with a value, each from its word: false when the value is
// one the option cannot take (`malformedOption` names the option then).
bool TakeWait(const std::string& word, const std::string* next, DashOptions& options,
              FirstWords& first, const char*& malformedOption) {
  long seconds = -1;
  if (word == "--wait") {
    if (next != nullptr && AllDigits(*next)) {
      // "--wait 1800": the number went into a word of its own, which the
      // run would pass over and then wait without end.
      malformedOption = "--wait";
      if (options.badWord.empty()) options.spaceForEquals = true;
      return false;
    }
  } else if (!ParseBoundedDigits(word.substr(kWait.size()), kMaxWaitSeconds, seconds)) {
    malformedOption = "--wait";
    return false;
  }
  if (TakesFirst(first.wait, word, options)) {
    options.wait = true;
    options.waitSeconds = seconds;
  }
  return true;
}

bool TakeTextDir(const std::string& word, DashOptions& options, FirstWords& first,
                 const char*& malformedOption) {
  if (word.size() == kTextDir.size()) {
    malformedOption = "--text-dir";
    return false;
  }
  if (TakesFirst(first.textDir, word, options)) {
    options.hasTextDir = true;
    options.textDir = word.substr(kTextDir.size());
  }
  return true;
}

// --restore=NAME: a generation's name as --generations lists it, never a
// path (no directory part, no "..": the name is looked up only in the
// directory of kept generations).
bool TakeRestoreName(const std::string& word, DashOptions& options, FirstWords& first,
                     const char*& malformedOption) {
  const std::string name = word.substr(kRestore.size());
  GenerationName parsed;
  if (name != kBackupGenerationName && !ParseGenerationName(name, parsed)) {
    malformedOption = "--restore";
    return false;
  }
  if (TakesFirst(first.restore, word, options)) {
    options.restore = true;
    if (name != kBackupGenerationName) options.restoreName = name;
  }
  return true;
}

bool TakeMaxDelete(const std::string& word, DashOptions& options, FirstWords& first,
                   const char*& malformedOption) {
  std::string value = word.substr(kMaxDelete.size());
  const bool percent = !value.empty() && value.back() == '%';
  if (percent) value.pop_back();
  long number = 0;
  if (!ParseBoundedDigits(value, percent ? 100L : kMaxDeleteLimit, number)) {
    malformedOption = "--max-delete";
    return false;
  }
  if (TakesFirst(first.maxDelete, word, options)) {
    options.hasMaxDelete = true;
    options.maxDelete = number;
    options.maxDeletePercent = percent;
  }
  return true;
}

bool TakeKeep(const std::string& word, DashOptions& options, FirstWords& first, const char*& malformedOption) {
  long number = 0;
  if (!ParseBoundedDigits(word.substr(kKeep.size()), kMostKeptGenerations, number) || number < 1) {
    malformedOption = "--keep";
    return false;
  }
  if (TakesFirst(first.keep, word, options)) options.keep = static_cast<int>(number);
  return true;
}

// One word that begins with '-'; `next` is the word after it, or null.
// Gives false for a word this program does not take, setting
// `malformedOption` when it is a known option with a value it cannot take.
bool TakeDashWord(const std::string& word, const std::string* next, DashOptions& options,
                  FirstWords& first, const char*& malformedOption) {
  if (word == "--help" || word == "-h") {
    options.help = true;
  } else if (word == "--version") {
    options.version = true;
  } else if (word == "--dry-run") {
    options.dryRun = true;
  } else if (word == "--restore") {
    options.restore = true;
  } else if (StartsWith(word, kRestore)) {
    return TakeRestoreName(word, options, first, malformedOption);
  } else if (word == "--generations") {
    options.generations = true;
  } else if (word == "--quiet") {
    options.quiet = true;
  } else if (word == "--wait" || StartsWith(word, kWait)) {
    return TakeWait(word, next, options, first, malformedOption);
  } else if (word + "=" == kTextDir || word + "=" == kMaxDelete || word + "=" == kKeep) {
    // "--text-dir DIR": the value went into a word of its own.
    malformedOption = word == "--text-dir" ? "--text-dir" : word == "--keep" ? "--keep" : "--max-delete";
    if (options.badWord.empty()) options.spaceForEquals = true;
    return false;
  } else if (StartsWith(word, kTextDir)) {
    return TakeTextDir(word, options, first, malformedOption);
  } else if (StartsWith(word, kMaxDelete)) {
    return TakeMaxDelete(word, options, first, malformedOption);
  } else if (StartsWith(word, kKeep)) {
    return TakeKeep(word, options, first, malformedOption);
  } else {
    return false;
  }
  return true;
}

}  // namespace

DashOptions ParseDashOptions(const std::vector<std::string>& words) {
  DashOptions options;
  FirstWords first;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.empty() || word[0] != '-') continue;
    const char* malformedOption = "";  // the option whose value is wrong, if any
    const std::string* next = i + 1 < words.size() ? &words[i + 1] : nullptr;
    if (!TakeDashWord(word, next, options, first, malformedOption) && options.badWord.empty()) {
      options.badWord = word;
      options.badOption = malformedOption;
    }
  }
  return options;
}

namespace {

// The first word an option that stands alone does not take beside itself:
// itself, --wait, and --quiet where `quiet` says so.
std::string WordAloneRefuses(const std::vector<std::string>& words, const std::string& option, bool quiet) {
  for (const std::string& word : words) {
    const bool taken = word == option || (quiet && word == "--quiet") || word == "--wait" ||
                       StartsWith(word, kWait);
    if (!taken) return word;
  }
  return std::string();
}

bool AsksRestore(const std::string& word) { return word == "--restore" || StartsWith(word, kRestore); }

}  // namespace

std::string RestoreWord(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (AsksRestore(word)) return word;
  }
  return std::string();
}

std::string WordRestoreRefuses(const std::vector<std::string>& words) {
  // The first word that names a generation is the one restored: another
  // that names a different one is refused, not passed over.
  const std::string first = RestoreWord(words);
  for (const std::string& word : words) {
    if (AsksRestore(word) && word != first) return word;
  }
  return WordAloneRefuses(words, first.empty() ? "--restore" : first, true);
}

std::string WordGenerationsRefuses(const std::vector<std::string>& words) {
  return WordAloneRefuses(words, "--generations", false);
}

}  // namespace qc
