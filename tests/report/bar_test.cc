#include "report/bar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/memory_file.h"

namespace qc {
namespace {

const std::string kEsc = "\x1b";
const std::string kMagenta = kEsc + "[35m";
const std::string kRed = kEsc + "[31m";
const std::string kGreen = kEsc + "[32m";
const std::string kCyan = kEsc + "[36m";

const char kTick = '\xB3';
const char kMark = '\xBA';
const char kBlock = '\xDB';
const char kShade = '\xB0';

struct Row {
  std::string plain;  // as in the file, CR LF first
  std::string ansi;
};

Row Draw(const std::string& name, float value, int32_t limit) {
  Row row;
  BulletinPair pair;
  test::OpenMemoryFile(pair.plain.file(), &row.plain, FileMode::kWriteText);
  test::OpenMemoryFile(pair.ansi.file(), &row.ansi, FileMode::kWriteText);
  DrawRatioBar(pair, ShowName(name), value, limit);
  static_cast<void>(CloseFile(pair.plain.file()));
  static_cast<void>(CloseFile(pair.ansi.file()));
  return row;
}

std::string Padded(const std::string& name) {
  return name.size() >= 31 ? name : name + std::string(31 - name.size(), ' ');
}

// The 46 cells of a plain row as letters: T tick, M limit mark, s shade,
// b over-limit block, '.' blank.
std::string CellKinds(const Row& row, const std::string& name) {
  const std::string prefix = "\r\n" + std::string(1, kTick) + " " + Padded(name);
  EXPECT_EQ(row.plain.compare(0, prefix.size(), prefix), 0) << "plain prefix";
  const std::string cells = row.plain.substr(prefix.size());
  EXPECT_EQ(cells.size(), 46u);
  std::string kinds;
  for (char c : cells) {
    switch (c) {
      case kTick: kinds += 'T'; break;
      case kMark: kinds += 'M'; break;
      case kShade: kinds += 's'; break;
      case kBlock: kinds += 'b'; break;
      case ' ': kinds += '.'; break;
      default: kinds += '?';
    }
  }
  return kinds;
}

std::string AnsiCells(const Row& row, const std::string& name) {
  const std::string prefix = "\r\n" + kMagenta + std::string(1, kTick) + " " + kCyan + Padded(name);
  EXPECT_EQ(row.ansi.compare(0, prefix.size(), prefix), 0) << "ansi prefix";
  return row.ansi.substr(prefix.size());
}

TEST(BarTest, ValueIsRatioTimesFiveStoredAsSingle) {
  const float ratio = 3.4f;
  EXPECT_NE(static_cast<double>(ratio), 3.4);  // the stored ratio is 3.4000001
  EXPECT_EQ(BarValue(ratio), 17.0f);
  EXPECT_EQ(BarValue(1000.0f), 5000.0f);
  EXPECT_EQ(BarValue(0.0f), 0.0f);
  EXPECT_EQ(BarValue(9.2f), 46.0f);
}

TEST(BarTest, LimitIsRamTimesFiveWithoutWrap) {
  const struct {
    int16_t ram;
    int32_t limit;
  } cases[] = {{1, 5}, {2, 10}, {9, 45}, {10, 50}, {-3, -15}, {6554, 32770},
               {32767, 163835}, {-32768, -163840}};
  for (const auto& c : cases) EXPECT_EQ(BarLimit(c.ram), c.limit) << c.ram;
}

TEST(BarTest, CellKinds) {
  const struct {
    float value;
    int32_t limit;
    const char* kinds;  // cells 0..45
  } cases[] = {
      // Worked example: ratio 3.4, ram 2.
      {17.0f, 10, "TssssTssssMbbbbTbb..T....T....T....T....T....T"},
      // An integer value fills its own cell; just below it does not.
      {17.0f, 50, "TssssTssssTssssTss..T....T....T....T....T....T"},
      {16.999998f, 50, "TssssTssssTssssTs...T....T....T....T....T....T"},
      {17.5f, 50, "TssssTssssTssssTss..T....T....T....T....T....T"},
      // Limit mark in the right-edge cell (ram 9).
      {50.0f, 45, "TssssTssssTssssTssssTssssTssssTssssTssssTssssM"},
      {12.0f, 45, "TssssTssssTss..T....T....T....T....T....T....M"},
      // ram 10 and more: no mark, no block.
      {46.0f, 50, "TssssTssssTssssTssssTssssTssssTssssTssssTssssT"},
      {3.0f, 32770, "Tsss.T....T....T....T....T....T....T....T....T"},
      // Negative limit: every filled non-tick cell is a block.
      {46.0f, -15, "TbbbbTbbbbTbbbbTbbbbTbbbbTbbbbTbbbbTbbbbTbbbbT"},
      {7.0f, -5, "TbbbbTbb..T....T....T....T....T....T....T....T"},
      // Limit 0: the mark stands in cell 0.
      {6.0f, 0, "MbbbbTb...T....T....T....T....T....T....T....T"},
      // Blank beats over-limit.
      {2.0f, 0, "Mbb..T....T....T....T....T....T....T....T....T"},
      // A limit off the ticks: no mark, blocks from the first cell beyond it.
      {30.0f, 12, "TssssTssssTssbbTbbbbTbbbbTbbbbT....T....T....T"},
      // Nothing filled.
      {0.0f, 10, "T....T....M....T....T....T....T....T....T....T"},
      {0.5f, 10, "T....T....M....T....T....T....T....T....T....T"},
      {1.0f, 10, "Ts...T....M....T....T....T....T....T....T....T"},
      // value 46 or more: no blank.
      {5000.0f, 25, "TssssTssssTssssTssssTssssMbbbbTbbbbTbbbbTbbbbT"},
  };
  for (const auto& c : cases) {
    const Row row = Draw("Some User", c.value, c.limit);
    EXPECT_EQ(CellKinds(row, "Some User"), c.kinds) << "value " << c.value << " limit " << c.limit;
  }
}

TEST(BarTest, WorkedExampleBytes) {
  const float value = BarValue(3.4f);
  const int32_t limit = BarLimit(2);
  const Row row = Draw("Jane Caller", value, limit);

  const std::string plainCells =
      "\xB3\xB0\xB0\xB0\xB0\xB3\xB0\xB0\xB0\xB0\xBA\xDB\xDB\xDB\xDB\xB3\xDB\xDB  "
      "\xB3    \xB3    \xB3    \xB3    \xB3    \xB3";
  EXPECT_EQ(row.plain, "\r\n\xB3 " + Padded("Jane Caller") + plainCells);
  EXPECT_EQ(row.plain.size(), 81u);  // 80 bytes, the line feed widened to two

  const std::string m = kMagenta + "\xB3";
  const std::string ansiCells = m + kGreen + "\xB0\xB0\xB0\xB0" + m + kGreen + "\xB0\xB0\xB0\xB0" +
                                kRed + "\xBA" + kGreen + "\xDB\xDB\xDB\xDB" + m + kGreen +
                                "\xDB\xDB" "  " + m + "    " + m + "    " + m + "    " + m +
                                "    " + m + "    " + m;
  EXPECT_EQ(AnsiCells(row, "Jane Caller"), ansiCells);
  EXPECT_EQ(ansiCells.size(), 116u);
  // 44 bytes of prefix, the line feed widened to two.
  EXPECT_EQ(row.ansi.size(), 1u + 44u + 116u);
}

TEST(BarTest, AnsiColoursFollowTheCells) {
  // A group that starts with shade cells and goes on with blocks carries one
  // green sequence, at its first cell; blank cells carry none.
  const Row row = Draw("X", 13.0f, 12);
  const std::string m = kMagenta + "\xB3";
  std::string expected = m + kGreen + "\xB0\xB0\xB0\xB0" + m + kGreen + "\xB0\xB0\xB0\xB0" + m +
                         kGreen + "\xB0\xB0\xDB" " " + m;
  for (int group = 4; group <= 9; ++group) expected += "    " + m;  // cells 16 to 45
  EXPECT_EQ(AnsiCells(row, "X"), expected);
  EXPECT_EQ(CellKinds(row, "X"), "TssssTssssTssb.T....T....T....T....T....T....T");

  // Limit mark in cell 45 is red and ends the row: nothing after it.
  const Row edge = Draw("X", 46.0f, 45);
  const std::string ansi = AnsiCells(edge, "X");
  EXPECT_EQ(ansi.substr(ansi.size() - 6), kRed + "\xBA");
  EXPECT_EQ(edge.plain.back(), kMark);
  EXPECT_EQ(edge.plain.size(), 2u + 79u);
  EXPECT_EQ(edge.plain[2 + 78], kMark);  // column 78, the right edge
}

TEST(BarTest, LongNameMovesTheBarRight) {
  const std::string name35 = "Abcdefghijklmnopqrstuvwxyz012345678";
  const std::string name31 = name35.substr(0, 31);
  const Row longRow = Draw(name35, 17.0f, 10);
  const Row shortRow = Draw(name31, 17.0f, 10);
  EXPECT_EQ(longRow.plain.size(), shortRow.plain.size() + 4);
  EXPECT_EQ(longRow.ansi.size(), shortRow.ansi.size() + 4);
  EXPECT_EQ(longRow.plain.substr(2 + 2 + 35), shortRow.plain.substr(2 + 2 + 31));
  EXPECT_EQ(AnsiCells(longRow, name35), AnsiCells(shortRow, name31));
  EXPECT_EQ(CellKinds(longRow, name35), "TssssTssssMbbbbTbb..T....T....T....T....T....T");
  EXPECT_EQ(longRow.plain[2 + 37], kTick);  // cell 0 in column 37

  // An empty name is 31 spaces; the first cell is in column 33.
  const Row empty = Draw("", 0.0f, 50);
  EXPECT_EQ(empty.plain.substr(0, 2 + 33), "\r\n\xB3" + std::string(32, ' '));
  EXPECT_EQ(empty.plain[2 + 33], kTick);
}

// Rows are put together from cells made once per limit and kept: whatever
// the order of values and limits, each row is the cell-by-cell rule applied
// to its own value and limit.
TEST(BarTest, EveryRowFollowsTheCellRuleWhateverCameBefore) {
  auto expected = [](float value, int32_t limit) {
    std::string kinds;
    for (int i = 0; i < 46; ++i) {
      if (i % 5 == 0) {
        kinds += i == limit ? 'M' : 'T';
      } else if (static_cast<float>(i) > value) {
        kinds += '.';
      } else {
        kinds += i > limit ? 'b' : 's';
      }
    }
    return kinds;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {nan, inf, -inf, -0.0f, 0.0f, -0.5f, 0.999f, 44.99f, 45.0f, 46.0f};
  for (int quarter = -8; quarter <= 200; ++quarter) values.push_back(quarter / 4.0f);
  for (int32_t limit : {15, 0, 7, -5, 45, 46, 1000, 15}) {
    for (float value : values) {
      const Row row = Draw("N", value, limit);
      ASSERT_EQ(CellKinds(row, "N"), expected(value, limit)) << value << " limit " << limit;
      // The ANSI row shows the same cells.
      std::string plainOfAnsi;
      const std::string cells = AnsiCells(row, "N");
      for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i] == '\x1b') {
          i = cells.find('m', i);
        } else {
          plainOfAnsi += cells[i];
        }
      }
      ASSERT_EQ(plainOfAnsi, row.plain.substr(row.plain.size() - 46)) << value << " limit " << limit;
    }
  }
}

}  // namespace
}  // namespace qc
