/*
 * Checks the two bulletins byte for byte, one plain and one with ANSI colour, by writing them into
 * memory and comparing them with expected text assembled here from small pieces. The builders use
 * a bare line feed before each line, and OnDisk turns that into the CR LF a text-mode file
 * receives. Sinks holds the pair of files and the strings behind them. A whole bulletin is made by
 * writing headers, then rows, then footers, and each part starts with its own line break, so the
 * parts join without a separator.
 */
#include "report/bulletin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/file.h"
#include "report/credits.h"
#include "support/memory_file.h"

namespace qc {
namespace {

// Pieces of a line, spelled the way the bulletin tables list them.
std::string B(std::initializer_list<int> bytes) {
  // The bytes come as int because values such as 0xC3 do not fit a signed char, and a braced list
  // of char would reject them as narrowing.
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}
std::string Rep(int byte, size_t n) { return std::string(n, static_cast<char>(byte)); }
std::string Sp(size_t n) { return std::string(n, ' '); }
const std::string kEsc = B({0x1B});
std::string Sgr(const std::string& params) { return kEsc + "[" + params + "m"; }

// What a text-mode file receives for `text`.
std::string OnDisk(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\r\n";
    else out += c;
  }
  return out;
}

// The lines of a bulletin as written, each without its leading CR LF.
std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  size_t pos = 0;
  // This is EXPECT rather than ASSERT because ASSERT returns without a value and cannot be used in
  // a function that returns one. An empty file fails here and yields no lines.
  EXPECT_EQ(file.compare(0, 2, "\r\n"), 0);
  while (pos < file.size()) {
    // At the top of each pass pos stands on a CR LF, so the search starts two bytes later. With
    // "\r\nab\r\ncd", pos goes 0, 4, 8 and the lines are "ab" and "cd".
    size_t next = file.find("\r\n", pos + 2);
    if (next == std::string::npos) next = file.size();
    lines.push_back(file.substr(pos + 2, next - pos - 2));
    pos = next;
  }
  return lines;
}

// The strings are declared before the pair so that they are destroyed after it: the files write
// into them by address. Plain() and Ansi() flush first, and they return references to the live
// strings, so a later write changes what an earlier reference shows.
struct Sinks {
  std::string plain_;
  std::string ansi_;
  BulletinPair pair;
  Sinks() {
    test::OpenMemoryFile(pair.plain.file(), &plain_, FileMode::kWriteText);
    test::OpenMemoryFile(pair.ansi.file(), &ansi_, FileMode::kWriteText);
  }
  // What each file holds so far.
  const std::string& Plain() {
    static_cast<void>(FlushFile(pair.plain.file()));
    return plain_;
  }
  const std::string& Ansi() {
    static_cast<void>(FlushFile(pair.ansi.file()));
    return ansi_;
  }
};

const std::string kTitle = "Users who need to know how to post Messages";
const std::string kRuler = "....1....2....3....4....5....6....7....8....";
const std::string kVersion = "vers.: 2.0E - March 1991";

// The rule is 79 columns wide: 1 + 32 + 9 * 5 + 1. The tees fall at columns 33, 38 and so on up to
// 73, counted from 0.
std::string TeeLine(int tee) {
  std::string s = B({0xC3}) + Rep(0xC4, 32);
  for (int i = 0; i < 9; ++i) s += B({tee}) + Rep(0xC4, 4);
  return s + B({0xB4});
}

std::string PlainHeader() {
  return "\n" + B({0xDA}) + Rep(0xC4, 77) + B({0xBF}) +
         "\n" + B({0xB3}) + " " + B({0xAF}) + " QUILLCOUNT " + B({0xAE}) + Sp(2) + kTitle + Sp(2) +
         "!!" + Sp(2) + B({0x0B}) + "J" + " " + B({0xB3}) +
         "\n" + TeeLine(0xC2) +
         "\n" + B({0xB3}) + Sp(32) + B({0xB3}) + kRuler + B({0xB3});
}

std::string PlainFooter(const std::string& credit) {
  return "\n" + TeeLine(0xC1) +
         "\n" + B({0xB3}) + " " + B({0xDB, 0xB2, 0xB1, 0xB0, 0xAF}) + " QUILLCOUNT " +
         B({0xAE, 0xB0, 0xB1, 0xB2, 0xDB}) + Sp(3) + kVersion + Sp(3) + B({0xDB, 0xB2, 0xB1, 0xB0}) +
         " " + credit + " " + B({0xB0, 0xB1, 0xB2, 0xDB}) + " " + B({0xB3}) +
         "\n" + B({0xC0}) + Rep(0xC4, 77) + B({0xD9}) +
         "\n" + Sp(26) + "Press [ Enter ] to continue" + B({0x01});
}

// Colour carries over from line to line: the third line sets none and keeps the 35 that ends the
// second. That ending must be "0;35", since a plain 35 would leave the bold of "1;31" on. The
// title line also differs from the plain one in its spacing around the "J", which makes it 73
// visible columns against 71.
std::string AnsiHeader() {
  return "\n" + Sgr("0") + kEsc + "[2J" + Sgr("35") + B({0xDA}) + Rep(0xC4, 77) + B({0xBF}) +
         "\n" + Sgr("35") + B({0xB3}) + " " + Sgr("32") + B({0xAF}) + " " + Sgr("36") +
         "QUILLCOUNT " + Sgr("32") + B({0xAE}) + Sp(2) + Sgr("1;31") + kTitle + Sp(2) + "!!" +
         Sgr("33") + " " + B({0x0B}) + "J" + Sp(4) + Sgr("0;35") + B({0xB3}) +
         "\n" + TeeLine(0xC2) +
         "\n" + B({0xB3}) + Sp(32) + B({0xB3}) + Sgr("37") + kRuler + Sgr("35") + B({0xB3});
}

std::string AnsiFooter(const std::string& credit) {
  return "\n" + Sgr("35") + TeeLine(0xC1) +
         "\n" + B({0xB3}) + Sgr("36") + " " + B({0xDB, 0xB2, 0xB1, 0xB0, 0xAF}) + " " +
         Sgr("1;33") + "QUILLCOUNT " + Sgr("0;36") + B({0xAE, 0xB0, 0xB1, 0xB2, 0xDB}) + Sp(3) +
         Sgr("37") + kVersion + Sp(2) + Sgr("32") + " " + B({0xDB, 0xB2, 0xB1, 0xB0}) + " " +
         Sgr("35") + credit + " " + Sgr("32") + B({0xB0, 0xB1, 0xB2, 0xDB}) + " " + Sgr("35") +
         B({0xB3}) +
         "\n" + B({0xC0}) + Rep(0xC4, 77) + B({0xD9}) +
         "\n" + Sp(26) + "Press [ Enter ] to continue" + B({0x01}) + kEsc + "[0;m";
}

// The length matters to the frame: the other pieces of the credit line take 66 columns, and 13
// more bring its right edge to column 78, in line with the rules.
TEST(BulletinTest, CreditIsThirteenPrintableCharacters) {
  const std::string credit = kCredit;
  ASSERT_EQ(credit.size(), 13u);
  // Reading through unsigned char keeps bytes from 0x80 up positive, so they pass the lower bound.
  for (unsigned char c : credit) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
}

TEST(BulletinTest, EmptyRunWritesExactHeaderAndFooter) {
  Sinks s;
  WriteBulletinHeaders(s.pair);
  WriteBulletinFooters(s.pair);

  EXPECT_EQ(s.Plain(), OnDisk(PlainHeader() + PlainFooter(kCredit)));
  EXPECT_EQ(s.Ansi(), OnDisk(AnsiHeader() + AnsiFooter(kCredit)));
  // The eight lines come to 607 bytes with one byte per line break, and the eight added carriage
  // returns make 615. For the ANSI file it is 725 + 8 = 733.
  EXPECT_EQ(s.Plain().size(), 615u);
  EXPECT_EQ(s.Ansi().size(), 733u);
  EXPECT_EQ(s.Plain().substr(0, 2), "\r\n");
  EXPECT_EQ(s.Ansi().substr(0, 2), "\r\n");
  EXPECT_EQ(s.Plain().back(), '\x01');
  // Without this guard a shorter text would make size() - 6 wrap around, and substr would throw.
  ASSERT_GE(s.Ansi().size(), 6u);
  EXPECT_EQ(s.Ansi().substr(s.Ansi().size() - 6), B({0x01}) + kEsc + "[0;m");
}

TEST(BulletinTest, LineLengthsAndOrder) {
  Sinks s;
  WriteBulletinHeaders(s.pair);
  // Headers alone: each file holds its four header lines.
  EXPECT_EQ(Lines(s.Plain()).size(), 4u);
  EXPECT_EQ(Lines(s.Ansi()).size(), 4u);
  WriteBulletinFooters(s.pair);

  // Byte counts of each line, the leading line feed counted as one byte.
  const size_t plainBytes[] = {80, 72, 80, 80, 80, 80, 80, 55};
  const size_t ansiBytes[] = {93, 113, 80, 90, 85, 124, 80, 60};
  const std::vector<std::string> plain = Lines(s.Plain());
  const std::vector<std::string> ansi = Lines(s.Ansi());
  ASSERT_EQ(plain.size(), 8u);
  ASSERT_EQ(ansi.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    // Lines strips the whole CR LF, so the 1 puts back the line feed that the tables count.
    EXPECT_EQ(plain[i].size() + 1, plainBytes[i]) << "plain line " << i;
    EXPECT_EQ(ansi[i].size() + 1, ansiBytes[i]) << "ansi line " << i;
  }
  // The rules of the ANSI bulletin without colour of their own.
  EXPECT_EQ(ansi[2], plain[2]);  // H3
  EXPECT_EQ(ansi[6], plain[6]);  // F3
}

TEST(BulletinTest, FrameColumnsLineUpWithBarCells) {
  Sinks s;
  WriteBulletinHeaders(s.pair);
  WriteBulletinFooters(s.pair);
  const std::vector<std::string> plain = Lines(s.Plain());
  ASSERT_EQ(plain.size(), 8u);
  const std::string& h3 = plain[2];
  const std::string& h4 = plain[3];
  const std::string& f1 = plain[4];
  ASSERT_EQ(h3.size(), 79u);
  ASSERT_EQ(f1.size(), 79u);
  for (size_t col = 0; col < 79; ++col) {
    // Nine columns satisfy this, 33 to 73 in steps of 5; for example, 38 - 33 = 5 is a tee and 39
    // is not.
    const bool tee = col >= 33 && col <= 73 && (col - 33) % 5 == 0;
    const char expectH3 = col == 0 ? '\xC3' : col == 78 ? '\xB4' : tee ? '\xC2' : '\xC4';
    const char expectF1 = col == 0 ? '\xC3' : col == 78 ? '\xB4' : tee ? '\xC1' : '\xC4';
    EXPECT_EQ(h3[col], expectH3) << "H3 column " << col;
    EXPECT_EQ(f1[col], expectF1) << "F1 column " << col;
  }
  // Ruler digit N over bar cell 5N (column 33 + 5N), divider at 33.
  EXPECT_EQ(h4[33], '\xB3');
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(h4[33 + 5 * n], '0' + n) << n;
  EXPECT_EQ(h4[78], '\xB3');
}

std::string PlainNoMessageRow(const std::string& paddedName) {
  return "\n" + B({0xB3}) + " " + paddedName + B({0xB3}) + Sp(3) +
         "No Message Posted since Validation !!!" + Sp(3) + B({0xB3});
}
// The wording starts with "NO" here and "No" in the plain row, so the two cannot share one text.
// The closing "0;35" ends the bold before the edge and whatever line follows.
std::string AnsiNoMessageRow(const std::string& paddedName) {
  return "\n" + Sgr("35") + B({0xB3}) + " " + Sgr("32") + paddedName + Sgr("35") + B({0xB3}) +
         " " + Sgr("1;35") + Sp(2) + "NO Message Posted since Validation !!!" + Sp(3) +
         Sgr("0;35") + B({0xB3});
}

TEST(BulletinTest, NoMessageRows) {
  const std::string name31 = "Abcdefghijklmnopqrstuvwxyz01234";  // 31
  const std::string name35 = name31 + "5678";
  struct Case {
    std::string name;
    std::string padded;
    size_t plainBytes;  // in the file, CR LF included
    size_t ansiBytes;
    size_t dividerColumn;
  };
  // 31 is a minimum width, not a limit: shorter names are padded, while the 35-character name is
  // written whole and pushes the divider from column 33 to 37. The last case shows that bytes
  // above 0x7F pass unchanged and count as one column each.
  const Case cases[] = {
      {"", Sp(31), 81, 110, 33},
      {"Joe Sysop", "Joe Sysop" + Sp(22), 81, 110, 33},
      {name31, name31, 81, 110, 33},
      {name35, name35, 85, 114, 37},
      {B({0xB0, 0x80, 0xFF}), B({0xB0, 0x80, 0xFF}) + Sp(28), 81, 110, 33},
  };
  for (const Case& c : cases) {
    Sinks s;
    WriteNoMessageRow(s.pair, ShowName(c.name));
    EXPECT_EQ(s.Plain(), OnDisk(PlainNoMessageRow(c.padded))) << c.name;
    EXPECT_EQ(s.Ansi(), OnDisk(AnsiNoMessageRow(c.padded))) << c.name;
    EXPECT_EQ(s.Plain().size(), c.plainBytes) << c.name;
    EXPECT_EQ(s.Ansi().size(), c.ansiBytes) << c.name;
    // Columns counted from 0 after the CR LF.
    ASSERT_GT(s.Plain().size(), c.dividerColumn + 2);
    EXPECT_EQ(s.Plain()[2 + c.dividerColumn], '\xB3') << c.name;
    EXPECT_EQ(s.Plain().back(), '\xB3');
    // From divider to right edge is 3 + 38 + 3 + 1 = 45 columns, whatever the name's length, so a
    // long name shifts both by the same amount.
    EXPECT_EQ(s.Plain().size() - 2 - 1, c.dividerColumn + 45) << "right edge, " << c.name;
  }
  // A name of 31 characters runs up to column 32, touching the divider.
  Sinks s;
  WriteNoMessageRow(s.pair, ShowName(name31));
  // The first 2 skips the CR LF, the second the frame and the space after it.
  EXPECT_EQ(s.Plain().substr(2 + 2, 31), name31);
  EXPECT_EQ(s.Plain()[2 + 32], '4');
  EXPECT_EQ(s.Plain()[2 + 33], '\xB3');
}

TEST(BulletinTest, RowsSitBetweenHeaderAndFooter) {
  Sinks s;
  WriteBulletinHeaders(s.pair);
  WriteNoMessageRow(s.pair, ShowName("First"));
  WriteNoMessageRow(s.pair, ShowName("Second"));
  WriteBulletinFooters(s.pair);
  const std::string padded1 = "First" + Sp(26);
  const std::string padded2 = "Second" + Sp(25);
  EXPECT_EQ(s.Plain(), OnDisk(PlainHeader() + PlainNoMessageRow(padded1) +
                            PlainNoMessageRow(padded2) + PlainFooter(kCredit)));
  EXPECT_EQ(s.Ansi(), OnDisk(AnsiHeader() + AnsiNoMessageRow(padded1) + AnsiNoMessageRow(padded2) +
                           AnsiFooter(kCredit)));
}

}  // namespace
}  // namespace qc
