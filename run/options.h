// The command line: the option words ("Ram3", "FnorD4", ...) read into the
// run's settings (the product's own dash options are in run/dash_options.h).
#ifndef QUILLCOUNT_RUN_OPTIONS_H_
#define QUILLCOUNT_RUN_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "assess/settings.h"
#include "report/take_care.h"
#include "run/dash_options.h"

namespace qc {

// The longest part of a word that is looked at.
constexpr size_t kMaxWordLength = 57;

// Option words, in command-line order, to settings with defaults applied.
// Words that match no keyword are passed over. Never fails.
RunSettings ParseOptions(const std::vector<std::string>& words);

// A word that set nothing of what the run uses, or took no value from its
// number, and why: the settings line of the run's summary shows them, so
// that a mistyped word ("Kill5", "Ram=3", "Ram 3") is seen.
enum class PassedOverReason {
  kNoKeyword,   // matches no option word: "3", "xLog"
  kNoValue,     // a keyword without a number ("Kill5", "Ram=3"), or a flag
                // word without a set letter A to D or a flag number ("FnorD")
  kEarlierWins  // its keyword was given further left, which wins ("Ram3 Ram5")
};
struct PassedOverWord {
  std::string word;
  PassedOverReason reason;
  std::string winner;  // kEarlierWins: the word further left that counts
};
// The option words that ParseOptions passes over or takes no value from,
// in command-line order; dash words are not option words and never listed.
std::vector<PassedOverWord> PassedOverWords(const std::vector<std::string>& words);
// "Kill5 (Kil without a number), 3 (not an option word)", or "none".
std::string PassedOverText(const std::vector<PassedOverWord>& passedOver);

// Each option word's value as ParseOptions gives it, in the usage text's
// words and in one line: "Ram3 Llow10 Lnor20 Lvip50 Kil5 Del30 FnorD4
// FlowC5 FvipA1(default) Log". "(default)" marks a value no word gave; a
// level without level changes, a flag that names no flag and Log off show
// as "-".
std::string SettingsText(const std::vector<std::string>& words);

// The flag words that count (the leftmost of their keyword) and name a set
// A to D but a flag number outside 1 to 8: they set no flag.
std::vector<FlagWordNamingNone> FlagWordsNamingNoFlag(const std::vector<std::string>& words);

// The first word whose number (an option value or a flag number) lies
// outside -32768..32767, or empty when every number fits.
std::string FindOutOfRangeNumber(const std::vector<std::string>& words);


}  // namespace qc

#endif  // QUILLCOUNT_RUN_OPTIONS_H_
