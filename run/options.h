// The command line: the option words ("Ram3", "FnorD4", ...) and the
// product's own dash options (--help, --dry-run, ...).
#ifndef QUILLCOUNT_RUN_OPTIONS_H_
#define QUILLCOUNT_RUN_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace qc {

// One user flag: set A to D (setIndex 0 to 3) and flag 1 to 8 within it.
struct FlagRef {
  int16_t setIndex = 0;
  int16_t flagNumber = 0;
};
// 2 to the power flagNumber - 1 for flags 1 to 8; 0 for any other flag
// number, and for a set other than A to D.
uint8_t Mask(const FlagRef& flag);

struct RunSettings {
  int16_t ram = 0;
  int16_t llow = 0;
  int16_t lnor = 0;
  int16_t lvip = 0;
  int16_t kil = 0;
  int16_t del = 0;
  FlagRef fnor{0, 0};
  FlagRef flow{0, 0};
  FlagRef fvip{0, 1};
  bool logEnabled = false;
  bool levelMode = false;
  bool flagMode = false;
};

// The longest part of a word that is looked at.
constexpr size_t kMaxWordLength = 57;

// Option words, in command-line order, to settings with defaults applied.
// Words that match no keyword are passed over. Never fails.
RunSettings ParseOptions(const std::vector<std::string>& words);

// The first word whose number (an option value or a flag number) lies
// outside -32768..32767, or empty when every number fits.
std::string FindOutOfRangeNumber(const std::vector<std::string>& words);

// The largest N of --max-delete=N.
constexpr long kMaxDeleteLimit = 1000000000L;

// The product's own options: every word that begins with '-'.
struct DashOptions {
  bool help = false;      // --help or -h
  bool version = false;   // --version
  bool dryRun = false;    // --dry-run
  bool restore = false;   // --restore
  bool hasTextDir = false;
  std::string textDir;    // --text-dir=DIR
  bool hasMaxDelete = false;
  long maxDelete = 0;     // --max-delete=N, or P with maxDeletePercent
  bool maxDeletePercent = false;
  std::string badWord;    // the first unknown or malformed dash word
  // When badWord is a known option with a value it cannot take
  // ("--max-delete=4.5", "--text-dir="): that option ("--max-delete");
  // empty when badWord is no option of this program at all.
  std::string badOption;
};
DashOptions ParseDashOptions(const std::vector<std::string>& words);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_OPTIONS_H_
