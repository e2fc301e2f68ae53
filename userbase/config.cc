/*
 * Finds where the bulletins go: the path is decoded from CONFIG.RA, can be tested or printed by
 * the helpers, and ends up as a prefix with forward slashes.
 */
#include "userbase/config.h"

#include <cstdint>

#include "userbase/file_names.h"
#include "userbase/short_string.h"

namespace qc {

std::string ReadTextPath(File& config) {
  // Zeroed first, since the whole field is decoded even when the seek fails or the read falls
  // short.
  uint8_t field[kTextPathFieldSize] = {};
  if (SeekTo(config, kTextPathOffset).ok()) ReadBytes(config, field, sizeof field);
  return ShortStringText(field, sizeof field, kTextPathCapacity);
}

bool HoldsControlByte(const std::string& textPath) {
  for (const char c : textPath) {
    // Where char is signed, a byte such as 0x84 would be negative and pass for a control byte
    // without this cast.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

std::string EscapedTextPath(const std::string& textPath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : textPath) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
    } else {
      shown += c;
    }
  }
  return shown;
}

void SetTextPath(uint8_t* config, size_t size, const std::string& textPath) {
  // Also keeps the unsigned subtraction below from wrapping round.
  if (size <= static_cast<size_t>(kTextPathOffset)) return;
  SetShortString(config + kTextPathOffset, size - static_cast<size_t>(kTextPathOffset),
                 kTextPathCapacity, textPath);
}

std::string BulletinPrefix(const std::string& textPath, const std::string& textDir) {
  if (!textDir.empty()) {
    std::string dir = textDir;
    if (dir.back() != '/') dir += '/';
    return dir;
  }
  std::string dir = textPath;
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  return dir;
}

bool IsDrivePath(const std::string& textPath) {
  // The size is tested first so that both indexes exist; "C:" alone already counts.
  return textPath.size() >= 2 && textPath[1] == ':' &&
         ((textPath[0] >= 'A' && textPath[0] <= 'Z') || (textPath[0] >= 'a' && textPath[0] <= 'z'));
}

}  // namespace qc
