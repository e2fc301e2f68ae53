#include "report/bar.h"

#include <cstring>
#include <string>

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
constexpr size_t kAnsiCellRoom = 160;  // 141 at most: ten ticks, nine colours
struct CellRow {
  bool made = false;
  char plain[kCells];
  char ansi[kAnsiCellRoom];
  size_t ansiSize = 0;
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
  std::string ansi;
  for (int i = 0; i < kCells; ++i) {
    const bool tickColumn = i % 5 == 0;
    char& plain = row.plain[i];
    if (tickColumn && i != limit) {  // tick
      plain = '\xB3';
      ansi += "\x1b[35m\xB3";
    } else if (tickColumn) {  // limit mark
      plain = '\xBA';
      ansi += "\x1b[31m\xBA";
    } else if (i >= under) {  // blank cell
      plain = ' ';
      ansi += ' ';
    } else {  // filled: over-limit block or shade cell
      plain = i > limit ? '\xDB' : '\xB0';
      if (i % 5 == 1) ansi += "\x1b[32m";
      ansi += plain;
    }
  }
  memcpy(row.ansi, ansi.data(), ansi.size());
  row.ansiSize = ansi.size();
  row.made = true;
  return row;
}

}  // namespace

void DrawRatioBar(BulletinPair& bulletins, const ShownName& name, float value, int32_t limit) {
  const CellRow& cells = Cells(CellsUnder(value), limit);
  char* rest;
  if (char* room = WriteRowStart(bulletins.plain.file(), "\xB3 ", name, rest)) {
    memcpy(rest, cells.plain, kCells);
    CommitRoom(bulletins.plain.file(), static_cast<size_t>(rest + kCells - room));
  }
  if (char* room = WriteRowStart(bulletins.ansi.file(), "\x1b[35m\xB3 \x1b[36m", name, rest)) {
    memcpy(rest, cells.ansi, kAnsiCellRoom);
    CommitRoom(bulletins.ansi.file(), static_cast<size_t>(rest + cells.ansiSize - room));
  }
}

}  // namespace qc
