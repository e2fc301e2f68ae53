#include "report/names.h"

#include <cstring>
#include <utility>

namespace qc {

std::string PrintableName(const std::string& name) { return PrintableName(std::string(name)); }

namespace {

// Each byte as it is shown: 0x01-0x1F and 0x7F as '?', every other as itself.
struct ShownBytes {
  char shown[256];
  ShownBytes() {
    for (int byte = 0; byte < 256; ++byte) {
      const bool control = (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F;
      shown[byte] = control ? '?' : static_cast<char>(byte);
    }
  }
};
const ShownBytes kShown;

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// For eight bytes at once: the top bit set in each byte 0x00-0x1F or 0x7F
// (bytes at or above 0x80 never), exactly, with no carry between bytes.
uint64_t ControlBytes(uint64_t word) {
  const uint64_t low = word & ~kHigh;                   // each byte 0x00-0x7F
  const uint64_t below = ~(low + kOnes * 0x60) & kHigh;  // low 7 bits under 0x20
  const uint64_t del = ~((low ^ (kOnes * 0x7F)) + kOnes * 0x7F) & kHigh;  // exactly 0x7F
  return (below | del) & ~word;
}

static_assert(kShownNamePadded % 8 == 0 && kShownNamePadded >= kShownNameCapacity + 8,
              "whole words, and blanks after the longest name");

}  // namespace

std::string PrintableName(std::string&& name) {
  for (char& c : name) c = kShown.shown[static_cast<unsigned char>(c)];
  return std::move(name);
}

namespace {

// `length` bytes of name text at `name`, which has that many rounded up to
// a multiple of eight: looked at and stored eight bytes at a time, a word
// without control bytes (nearly all of them) as it is, the bytes after the
// name as blanks.
void ShowWords(ShownName& shown, const char* name, size_t length) {
  static_assert(kShownNameCapacity <= kShownNamePadded, "room for the longest name");
  memset(shown.padded, ' ', kShownNamePadded);
  shown.length = length;
  uint64_t high = 0;
  for (size_t at = 0; at < length; at += 8) {
    uint64_t word;
    memcpy(&word, name + at, sizeof word);
    if (length - at < 8) {
      const uint64_t kept = ~0ull >> (64 - 8 * (length - at));  // little-endian: the first bytes
      word = (word & kept) | (kOnes * ' ' & ~kept);
    }
    high |= word;
    if (ControlBytes(word) != 0) {
      unsigned char bytes[8];
      memcpy(bytes, &word, sizeof word);
      for (unsigned char& b : bytes) b = static_cast<unsigned char>(kShown.shown[b]);
      memcpy(&word, bytes, sizeof word);
    }
    memcpy(shown.padded + at, &word, sizeof word);
  }
  shown.ascii = (high & kHigh) == 0;
}

}  // namespace

void ShowName(ShownName& shown, const UserRecord& user) {
  static_assert(kNameOffset + 1 + (kShownNameCapacity + 7) / 8 * 8 <= kUserRecordSize,
                "the words of the longest name lie within the record");
  const size_t length = NameLength(user);
  ShowWords(shown, NameBytes(user), length < kShownNameCapacity ? length : kShownNameCapacity);
}

ShownName ShowName(const std::string& name) {
  char words[kShownNamePadded] = {};
  size_t length = strlen(name.c_str());
  if (length > kShownNameCapacity) length = kShownNameCapacity;
  memcpy(words, name.data(), length);
  ShownName shown;
  ShowWords(shown, words, length);
  return shown;
}

}  // namespace qc
