#include "report/cp437.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qc {
namespace {

// Code page 437 glyphs, 0x00 to 0xFF.
const char* const kCp437[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

// The UTF-8 bytes of each code page 437 byte as the console shows it: its
// glyph, or itself for line feed and carriage return. At most three bytes.
struct Glyph {
  char bytes[3];
  uint8_t size;
};
struct GlyphTable {
  Glyph glyphs[256];
  GlyphTable() {
    for (int c = 0; c < 256; ++c) {
      Glyph& g = glyphs[c];
      const char* text = kCp437[c];
      g.size = static_cast<uint8_t>(strlen(text));
      if (c == '\n' || c == '\r') {
        g.bytes[0] = static_cast<char>(c);
        g.size = 1;
      } else {
        memcpy(g.bytes, text, g.size);
      }
    }
  }
};
const GlyphTable kGlyphTable;

// For eight bytes at once: a mask with the top bit set in the lowest byte
// that is not printable ASCII (below 0x20, or 0x7F and above), and possibly
// in bytes above it; zero when all eight are printable ASCII.
uint64_t NotPrintableAscii(const unsigned char* bytes) {
  uint64_t word;
  memcpy(&word, bytes, sizeof word);
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  // A borrow or a carry only runs upwards from a byte that is itself
  // flagged, so the lowest flag is always right.
  const uint64_t below = (word - kOnes * 0x20) & ~word & kHigh;
  const uint64_t above = ((word + kOnes * 0x01) | word) & kHigh;
  return below | above;
}

// The glyph of `byte` at `to`, which has room for three bytes whatever its
// size; gives the end of the glyph.
inline char* PutGlyph(char* to, unsigned char byte) {
  const Glyph& g = kGlyphTable.glyphs[byte];
  to[0] = g.bytes[0];
  to[1] = g.bytes[1];
  to[2] = g.bytes[2];
  return to + g.size;
}

}  // namespace

// Printable ASCII is copied eight bytes at a time, every other byte replaced
// by its glyph (which is the byte itself for LF and CR).
size_t ConvertToUtf8(char* to, const char* cp437, size_t size) {
  const unsigned char* from = reinterpret_cast<const unsigned char*>(cp437);
  const unsigned char* const end = from + size;
  char* const start = to;
  while (from < end) {
    if (end - from >= 8) {
      // Eight bytes are stored as they are: `to` has room for at least 24.
      const uint64_t flags = NotPrintableAscii(from);
      memcpy(to, from, 8);
      const int printable = flags == 0 ? 8 : __builtin_ctzll(flags) / 8;
      from += printable;
      to += printable;
      if (printable == 8) continue;
    }
    to = PutGlyph(to, *from++);
  }
  return static_cast<size_t>(to - start);
}

size_t ConvertToUtf8Within(char* to, const char* cp437, size_t size, size_t readable) {
#if defined(__SSE2__)
  if (readable < 16) return ConvertToUtf8(to, cp437, size);
  const unsigned char* from = reinterpret_cast<const unsigned char*>(cp437);
  const unsigned char* const end = from + size;
  const unsigned char* const vectorsEnd = from + readable - 16;  // last start of a whole load
  char* const start = to;
  // Printable ASCII is 0x20-0x7E: as signed bytes, those above 0x1F and
  // below 0x7F (0x80-0xFF are negative).
  const __m128i below = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  while (from < end) {
    if (from > vectorsEnd) {
      to += ConvertToUtf8(to, reinterpret_cast<const char*>(from), static_cast<size_t>(end - from));
      return static_cast<size_t>(to - start);
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i printable = _mm_andnot_si128(_mm_cmplt_epi8(v, below), _mm_cmplt_epi8(v, del));
    const unsigned flagged = ~static_cast<unsigned>(_mm_movemask_epi8(printable)) & 0xFFFFu;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
    const size_t left = static_cast<size_t>(end - from);
    size_t taken = flagged == 0 ? 16 : static_cast<size_t>(__builtin_ctz(flagged));
    if (taken >= left) {
      to += left;
      break;
    }
    from += taken;
    to += taken;
    if (taken == 16) continue;
    to = PutGlyph(to, *from++);
  }
  return static_cast<size_t>(to - start);
#else
  static_cast<void>(readable);
  return ConvertToUtf8(to, cp437, size);
#endif
}

std::string Cp437ToUtf8(const std::string& cp437) {
  std::string out(kUtf8BytesPerGlyph * cp437.size(), '\0');
  out.resize(ConvertToUtf8(&out[0], cp437.data(), cp437.size()));
  return out;
}

}  // namespace qc
