// The console conversion takes printable ASCII eight bytes at a time: any
// byte, at any place in a long text, must still come out as its own glyph.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "report/cp437.h"

namespace qc {
namespace {

TEST(ConsoleGlyphs, EachByteAnywhereInALineComesOutAsItsOwnGlyph) {
  std::string glyph[256];
  for (int c = 0; c < 256; ++c) glyph[c] = Cp437ToUtf8(std::string(1, static_cast<char>(c)));
  EXPECT_EQ(glyph[0x41], "A");
  EXPECT_EQ(glyph[0x7E], "~");
  EXPECT_EQ(glyph[0x7F], "⌂");
  EXPECT_EQ(glyph[0x1F], "▼");
  EXPECT_EQ(glyph[0x20], " ");

  // Each byte at each of 24 places among printable ASCII.
  const std::string filler = "  > User : Marta Lindqvist 123 - Niveau";
  for (int c = 0; c < 256; ++c) {
    for (size_t at = 0; at < 24; ++at) {
      std::string text = filler;
      text[at] = static_cast<char>(c);
      std::string expected;
      for (unsigned char b : text) expected += glyph[b];
      ASSERT_EQ(Cp437ToUtf8(text), expected) << "byte " << c << " at " << at;
    }
  }
}

// The conversion that reads past the text, sixteen bytes at a time, against
// the plain one: one or two bytes of every value at every place of texts
// of every length up to a name's, followed by other bytes that must not
// count, read within 48 bytes and within the text alone.
TEST(ConsoleGlyphs, WithinReadableBytesIsThePlainConversion) {
  char to[3 * 48 + 16];
  char expected[3 * 48];
  for (size_t size = 0; size <= 35; ++size) {
    for (size_t at = 0; at < size; ++at) {
      for (int c = 0; c < 256; ++c) {
        char text[48];
        memset(text, 'n', sizeof text);
        memset(text + size, c % 2 ? '\x80' : ' ', sizeof text - size);  // past the text
        text[at] = static_cast<char>(c);
        if (at + 3 < size) text[at + 3] = static_cast<char>(255 - c);
        const size_t want = ConvertToUtf8(expected, text, size);
        for (size_t readable : {size_t{48}, size}) {
          const size_t got = ConvertToUtf8Within(to, text, size, readable);
          ASSERT_EQ(std::string(to, got), std::string(expected, want))
              << "byte " << c << " at " << at << " of " << size << ", " << readable << " readable";
        }
      }
    }
  }
}

TEST(PlatformConsole, Cp437ShownAsUtf8WithControlBytesAsGlyphs) {
  EXPECT_EQ(Cp437ToUtf8("\xC4\xC4\xC5\xC4\xC4"), "──┼──");
  EXPECT_EQ(Cp437ToUtf8("\x1b[31m"), "←[31m");  // never a raw escape
  EXPECT_EQ(Cp437ToUtf8("\x01\x7F\x82\xFF"), "☺⌂é\xC2\xA0");
  EXPECT_EQ(Cp437ToUtf8("\n\ra"), "\n\ra");  // line movement stays
}

}  // namespace
}  // namespace qc
