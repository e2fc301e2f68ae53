// Settings that the rules allow but that are almost surely a slip: each
// gets a line in the summary (a dry run's too). The run still does what the
// rules compute; --max-delete is the guard, and every line names it.
#ifndef QUILLCOUNT_REPORT_TAKE_CARE_H_
#define QUILLCOUNT_REPORT_TAKE_CARE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "assess/settings.h"

namespace qc {

// The highest security level among the users read, level 0 left out (the
// kill level never deletes it).
struct LevelsRead {
  bool any = false;
  int16_t highest = 0;
  void Add(int16_t level) {
    if (level == 0) return;
    if (!any || level > highest) highest = level;
    any = true;
  }
};

// A word of the command line that gave its option again, further right:
// passed over, `used` decides.
struct RepeatedWord {
  std::string word;  // "--max-delete=10"
  std::string used;  // "--max-delete=3"
};

// A flag word that counts and names a set but no flag 1 to 8: "FnorD9".
struct FlagWordNamingNone {
  std::string word;
  bool untouchable = false;  // Fvip's: no user is untouchable; else no flag switches
};

// The slips found in the words themselves, which the settings cannot show.
struct CommandLineSlips {
  std::vector<FlagWordNamingNone> flagsNamingNone;
  std::vector<RepeatedWord> repeatedDash;  // a dash option given twice
};

// A negative Del (every user not exempt is idle), a negative level given by
// Llow, Lnor or Lvip (the next run's default Kil0 deletes those users), a
// Kil at or above the level of every user read, a negative Ram (every user
// a high-ratio user), a flag word that names no flag, a dash option given
// twice.
std::vector<std::string> TakeCareLines(const RunSettings& settings, const LevelsRead& levels,
                                       const CommandLineSlips& slips);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_TAKE_CARE_H_
