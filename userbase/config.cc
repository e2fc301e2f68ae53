#include "userbase/config.h"

#include <cstdint>

#include "userbase/short_string.h"

namespace qc {

std::string ReadTextPath(File& config) {
  uint8_t field[kTextPathFieldSize] = {};
  if (SeekTo(config, kTextPathOffset).ok()) ReadBytes(config, field, sizeof field);
  return ShortStringText(field, sizeof field, kTextPathCapacity);
}

}  // namespace qc
