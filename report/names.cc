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

// The first zero byte among the eight of `word`, as a byte index; 8 when
// there is none. Only the lowest flagged byte is exact, which is the one
// wanted (a borrow flags bytes above a zero, never below it).
size_t FirstZeroByte(uint64_t word) {
  const uint64_t zero = (word - kOnes) & ~word & kHigh;
  return zero == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(zero)) / 8;
}

// At most `length` bytes of name text at `name`, which has that many
// rounded up to a multiple of eight, cut before the first zero byte when
// `cutAtZero`: looked at and stored eight bytes at a time, a word without
// control bytes (nearly all of them) as it is, the bytes after the name as
// blanks.
void ShowWords(ShownName& shown, const char* name, size_t length, bool cutAtZero) {
  static_assert(kShownNameCapacity <= kShownNamePadded, "room for the longest name");
  memset(shown.padded, ' ', kShownNamePadded);
  uint64_t high = 0;
  size_t at = 0;
  while (at < length) {
    uint64_t word;
    memcpy(&word, name + at, sizeof word);
    const size_t kept = length - at < 8 ? length - at : 8;
    const uint64_t keptMask = ~0ull >> (64 - 8 * kept);  // little-endian: the first bytes
    // A zero byte is a control byte too: a word whose kept bytes hold none
    // (nearly every word) is stored as it is.
    const uint64_t control = ControlBytes(word) & keptMask;
    if (control != 0) {
      const size_t zero = cutAtZero ? FirstZeroByte(word | ~keptMask) : 8;
      if (zero < kept) {
        length = at + zero;  // the name ends here
        word = zero == 0 ? 0 : word & (~0ull >> (64 - 8 * zero));
      }
      unsigned char bytes[8];
      memcpy(bytes, &word, sizeof word);
      for (unsigned char& b : bytes) b = static_cast<unsigned char>(kShown.shown[b]);
      memcpy(&word, bytes, sizeof word);
    }
    const size_t left = length - at;  // 0 when the name ended at this word's start
    const uint64_t nameMask = left >= 8 ? ~0ull : left == 0 ? 0 : ~0ull >> (64 - 8 * left);
    word = (word & nameMask) | (kOnes * ' ' & ~nameMask);
    high |= word;
    memcpy(shown.padded + at, &word, sizeof word);
    at += 8;
  }
  shown.length = length;
  shown.ascii = (high & kHigh) == 0;
}

}  // namespace

void ShowName(ShownName& shown, const UserRecord& user) {
  static_assert(kNameOffset + 1 + (kShownNameCapacity + 7) / 8 * 8 <= kUserRecordSize,
                "the words of the longest name lie within the record");
  static_assert(kNameCapacity <= kShownNameCapacity && kNameCapacity < kLastDateOffset - kNameOffset,
                "the length byte alone cuts a record's name to what can be shown");
  // NameText's cut: the length byte, at most the capacity, then the first
  // zero byte, found as the words are read.
  const size_t length = user.bytes[kNameOffset];
  ShowWords(shown, NameBytes(user), length < kNameCapacity ? length : kNameCapacity, true);
}

ShownName ShowName(const std::string& name) {
  char words[kShownNamePadded] = {};
  size_t length = strlen(name.c_str());
  if (length > kShownNameCapacity) length = kShownNameCapacity;
  memcpy(words, name.data(), length);
  ShownName shown;
  ShowWords(shown, words, length, false);
  return shown;
}

}  // namespace qc
