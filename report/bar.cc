#include "report/bar.h"

namespace qc {

namespace {

constexpr int kCells = 46;
constexpr size_t kNameWidth = 31;

void AppendPaddedName(std::string& row, const std::string& name) {
  row += name;
  if (name.size() < kNameWidth) row.append(kNameWidth - name.size(), ' ');
}

}  // namespace

float BarValue(float ratio) { return static_cast<float>(static_cast<double>(ratio) * 5.0); }

int32_t BarLimit(int16_t ram) { return static_cast<int32_t>(ram) * 5; }

void DrawRatioBar(BulletinPair& bulletins, const std::string& name, float value, int32_t limit) {
  std::string plain;
  std::string ansi;
  plain.reserve(3 + kNameWidth + name.size() + kCells);
  ansi.reserve(13 + kNameWidth + name.size() + kCells * 6);

  plain += "\n\xB3 ";
  AppendPaddedName(plain, name);
  ansi += "\n\x1b[35m\xB3 \x1b[36m";
  AppendPaddedName(ansi, name);

  for (int i = 0; i < kCells; ++i) {
    const bool tickColumn = i % 5 == 0;
    if (tickColumn && i != limit) {  // tick
      plain += '\xB3';
      ansi += "\x1b[35m\xB3";
    } else if (tickColumn) {  // limit mark
      plain += '\xBA';
      ansi += "\x1b[31m\xBA";
    } else if (static_cast<float>(i) > value) {  // blank cell
      plain += ' ';
      ansi += ' ';
    } else {  // filled: over-limit block or shade cell
      const char fill = i > limit ? '\xDB' : '\xB0';
      plain += fill;
      if (i % 5 == 1) ansi += "\x1b[32m";
      ansi += fill;
    }
  }

  WriteText(bulletins.plain, plain);
  WriteText(bulletins.ansi, ansi);
}

}  // namespace qc
