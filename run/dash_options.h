// The product's own options, every word that begins with '-': --help,
// --version, --dry-run, --restore, --generations, --quiet, --wait,
// --text-dir=DIR, --max-delete=N and --keep=N. They are exact and case-sensitive; any other word that
// begins with '-' is refused, so that a mistyped --dry-run never runs.
#ifndef QUILLCOUNT_RUN_DASH_OPTIONS_H_
#define QUILLCOUNT_RUN_DASH_OPTIONS_H_

#include <string>
#include <vector>

#include "report/take_care.h"

namespace qc {

// The largest N of --max-delete=N, and of --wait=SECONDS.
constexpr long kMaxDeleteLimit = 1000000000L;
constexpr long kMaxWaitSeconds = 1000000000L;
// The most generations --keep=N keeps, the .BAK one counted.
constexpr long kMostKeptGenerations = 99;

// The product's own options: every word that begins with '-'.
struct DashOptions {
  bool help = false;      // --help or -h
  bool version = false;   // --version
  bool dryRun = false;    // --dry-run
  bool restore = false;   // --restore or --restore=NAME
  // --restore=NAME: the kept generation NAME (a name --generations lists);
  // empty for the .BAK generation (--restore, or --restore=BAK).
  std::string restoreName;
  bool generations = false;  // --generations: list the generations kept
  bool quiet = false;     // --quiet: no line per user on the console
  bool wait = false;      // --wait or --wait=SECONDS
  long waitSeconds = -1;  // --wait=SECONDS; -1: as long as it takes
  bool hasTextDir = false;
  std::string textDir;    // --text-dir=DIR
  bool hasMaxDelete = false;
  long maxDelete = 0;     // --max-delete=N, or P with maxDeletePercent
  bool maxDeletePercent = false;
  int keep = 1;           // --keep=N: the generations kept, the .BAK one counted
  std::string badWord;    // the first unknown or malformed dash word
  // When badWord is a known option with a value it cannot take
  // ("--max-delete=4.5", "--text-dir="): that option ("--max-delete");
  // empty when badWord is no option of this program at all.
  std::string badOption;
  // badWord is that option with a space where its '=' belongs: "--text-dir"
  // followed by a word, "--wait" followed by a number.
  bool spaceForEquals = false;
  // Each word of an option with a value (--wait, --text-dir, --max-delete, --keep)
  // that gave it again, further right: passed over.
  std::vector<RepeatedWord> repeated;
};
DashOptions ParseDashOptions(const std::vector<std::string>& words);

// The first word that asks for a restore, as the sysop gave it ("--restore",
// "--restore=20270101"), or empty.
std::string RestoreWord(const std::vector<std::string>& words);
// The first word that --restore does not take, or empty: it takes no option
// word and no dash option but --quiet and --wait (they change no file), and
// no second --restore word naming another generation.
std::string WordRestoreRefuses(const std::vector<std::string>& words);
// The same for --generations: it takes no word but --wait (it only reads).
std::string WordGenerationsRefuses(const std::vector<std::string>& words);

}  // namespace qc

#endif  // QUILLCOUNT_RUN_DASH_OPTIONS_H_
