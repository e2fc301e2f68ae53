/*
 * Turns a flag's number into its bit: 4 gives 0x08, 9 gives 0.
 */
#include "assess/settings.h"

namespace qc {

uint8_t Mask(const FlagRef& flag) {
  if (flag.setIndex < 0 || flag.setIndex > 3) return 0;
  if (flag.flagNumber < 1 || flag.flagNumber > 8) return 0;
  return static_cast<uint8_t>(1u << (flag.flagNumber - 1));
}

}  // namespace qc
