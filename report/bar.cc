#include "report/bar.h"

namespace qc {

namespace {

constexpr int kCells = 46;

}  // namespace

float BarValue(float ratio) { return static_cast<float>(static_cast<double>(ratio) * 5.0); }

int32_t BarLimit(int16_t ram) { return static_cast<int32_t>(ram) * 5; }

namespace {

// How many cells from the left lie at or under `value`: cell i is blank
// when i > value. No comparison with NaN holds, so NaN leaves none blank.
int CellsUnder(float value) {
  if (value != value) return kCells;
  if (value < 0.0f) return 0;
  if (value >= static_cast<float>(kCells - 1)) return kCells;
  return static_cast<int>(value) + 1;
}

// The cells of a row depend only on the limit and on how many cells lie
// under the value: each of the 47 rows of a limit is made once and kept.
struct CellRow {
  bool made = false;
  std::string plain;
  std::string ansi;
};

const CellRow& Cells(int under, int32_t limit) {
  static int32_t cachedLimit = 0;
  static CellRow rows[kCells + 1];
  if (limit != cachedLimit) {
    for (CellRow& row : rows) row.made = false;
    cachedLimit = limit;
  }
  CellRow& row = rows[under];
  if (row.made) return row;
  row.plain.clear();
  row.ansi.clear();
  for (int i = 0; i < kCells; ++i) {
    const bool tickColumn = i % 5 == 0;
    if (tickColumn && i != limit) {  // tick
      row.plain += '\xB3';
      row.ansi += "\x1b[35m\xB3";
    } else if (tickColumn) {  // limit mark
      row.plain += '\xBA';
      row.ansi += "\x1b[31m\xBA";
    } else if (i >= under) {  // blank cell
      row.plain += ' ';
      row.ansi += ' ';
    } else {  // filled: over-limit block or shade cell
      const char fill = i > limit ? '\xDB' : '\xB0';
      row.plain += fill;
      if (i % 5 == 1) row.ansi += "\x1b[32m";
      row.ansi += fill;
    }
  }
  row.made = true;
  return row;
}

}  // namespace

void DrawRatioBar(BulletinPair& bulletins, const std::string& name, float value, int32_t limit) {
  // One row at a time; the room of both strings is kept from row to row.
  static std::string plain;
  static std::string ansi;
  const CellRow& cells = Cells(CellsUnder(value), limit);

  plain.assign("\n\xB3 ");
  AppendBulletinName(plain, name);
  plain += cells.plain;
  ansi.assign("\n\x1b[35m\xB3 \x1b[36m");
  AppendBulletinName(ansi, name);
  ansi += cells.ansi;

  WriteText(bulletins.plain, plain);
  WriteText(bulletins.ansi, ansi);
}

}  // namespace qc
