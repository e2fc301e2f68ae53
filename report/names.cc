#include "report/names.h"

#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Each byte of the padded field inside the name (0xFF) or after it (0x00),
// and the blanks after it, for a name of `length` bytes: the 48 bytes from
// kShownNamePadded - length.
struct PadMasks {
  char keep[2 * kShownNamePadded];
  char blank[2 * kShownNamePadded];
  PadMasks() {
    memset(keep, 0xFF, kShownNamePadded);
    memset(keep + kShownNamePadded, 0, kShownNamePadded);
    memset(blank, 0, kShownNamePadded);
    memset(blank + kShownNamePadded, ' ', kShownNamePadded);
  }
};
const PadMasks kPad;

// ShowWords for a record's name, sixteen bytes at a time: the 48 bytes at
// `name` are read (a record always has them). A name whose bytes hold no
// zero and no control byte (nearly every name) is its bytes, blanks after;
// any other goes through ShowWords.
void ShowVectors(ShownName& shown, const char* name, size_t length) {
  static_assert(kShownNamePadded == 48 && kShownNameCapacity < 48, "three vectors hold the name");
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  __m128i v[3];
  uint64_t flagged = 0;
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name + 16 * i));
    // 0x00-0x1F (unsigned: the bytes the minimum leaves as they are), 0x7F.
    const __m128i control =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v[i], below), v[i]), _mm_cmpeq_epi8(v[i], del));
    flagged |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(control))) << (16 * i);
  }
  if ((flagged & ((1ull << length) - 1)) != 0) {
    ShowWords(shown, name, length, true);
    return;
  }
  const size_t from = kShownNamePadded - length;
  __m128i high = _mm_setzero_si128();
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPad.keep + from + 16 * i));
    const __m128i blank = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPad.blank + from + 16 * i));
    const __m128i b = _mm_or_si128(_mm_and_si128(v[i], keep), blank);
    high = _mm_or_si128(high, b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(shown.padded + 16 * i), b);
  }
  shown.length = length;
  shown.ascii = _mm_movemask_epi8(high) == 0;
}
#endif

}  // namespace

void ShowName(ShownName& shown, const UserRecord& user) {
  static_assert(kNameOffset + 1 + (kShownNameCapacity + 7) / 8 * 8 <= kUserRecordSize,
                "the words of the longest name lie within the record");
  static_assert(kNameCapacity <= kShownNameCapacity && kNameCapacity < kLastDateOffset - kNameOffset,
                "the length byte alone cuts a record's name to what can be shown");
  // NameText's cut: the length byte, at most the capacity, then the first
  // zero byte, found as the words are read.
  const size_t length = user.bytes[kNameOffset];
#if defined(__SSE2__)
  static_assert(kNameOffset + 1 + kShownNamePadded <= kUserRecordSize, "48 bytes after the length byte");
  ShowVectors(shown, NameBytes(user), length < kNameCapacity ? length : kNameCapacity);
#else
  ShowWords(shown, NameBytes(user), length < kNameCapacity ? length : kNameCapacity, true);
#endif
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
