// The rules of a run, as the option words set them: the assessment's input.
#ifndef QUILLCOUNT_ASSESS_SETTINGS_H_
#define QUILLCOUNT_ASSESS_SETTINGS_H_

#include <cstdint>

namespace qc {

// One user flag: set A to D (setIndex 0 to 3) and flag 1 to 8 within it.
struct FlagRef {
  int16_t setIndex = 0;
  int16_t flagNumber = 0;
};
// 2 to the power flagNumber - 1 for flags 1 to 8; 0 for any other flag
// number, and for a set other than A to D.
__attribute__((always_inline)) inline uint8_t Mask(const FlagRef& flag) {
  // One unsigned comparison each: a negative number wraps above the range.
  const unsigned set = static_cast<uint16_t>(flag.setIndex);
  const unsigned bit = static_cast<uint16_t>(flag.flagNumber - 1);
  return set <= 3u && bit <= 7u ? static_cast<uint8_t>(1u << bit) : 0;
}

struct RunSettings {
  int16_t ratioLimit = 0;      // Ram: calls per message; above it is a high ratio
  int16_t highRatioLevel = 0;  // Llow: a high-ratio user at or above it gets it
  int16_t normalLevel = 0;     // Lnor: a user within the limit gets it
  int16_t bonusLevel = 0;      // Lvip: ratio 1 or less and more calls than the limit
  int16_t killLevel = 0;       // Kil: users at or below it are deleted (level 0 never)
  int16_t idleDays = 0;        // Del: users idle for more days are deleted, unless exempt
  FlagRef normalFlag{0, 0};     // Fnor: on within the limit, off above it
  FlagRef highRatioFlag{0, 0};  // Flow: on above the limit, off within it
  FlagRef untouchableFlag{0, 1};  // Fvip: users carrying it pass unchanged
  bool logEnabled = false;  // Log: write RATIO.LOG
  bool levelMode = false;   // any of Llow, Lnor, Lvip given: levels change
  bool flagMode = false;    // Fnor or Flow given: flags switch
};

}  // namespace qc

#endif  // QUILLCOUNT_ASSESS_SETTINGS_H_
