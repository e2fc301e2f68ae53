/*
 * Writes the frame around the user rows of both bulletins, and the row of a user with no message.
 * Headers come before the rows and footers after them, the plain file written first, then the ANSI
 * one. Header and footer lines begin with their own line feed and go through WriteText, while rows
 * are built in the file's buffer.
 */
#include "report/bulletin.h"

#include <cstring>

#include "report/credits.h"

namespace qc {

namespace {

std::string Repeat(char byte, size_t count) { return std::string(count, byte); }

// "\xC3", 32 times "\xC4", nine times `tee` followed by four "\xC4", "\xB4":
// the rule under the title (tee 0xC2) and over the credits (tee 0xC1).
std::string TeeRule(char tee) {
  // 79 columns: 1 + 32 + 9 * 5 + 1, as wide as the borders' 1 + 77 + 1. Counted from 0, the tees
  // fall at columns 33, 38 and on to 73, where a bar row has its ticks.
  std::string line = "\xC3" + Repeat('\xC4', 32);
  for (int i = 0; i < 9; ++i) {
    line += tee;
    line += Repeat('\xC4', 4);
  }
  line += '\xB4';
  return line;
}

// 44 columns, filling the space between the bars at columns 33 and 78. The digit 1 falls at column
// 38, cell 5 of a bar, which is BarValue's result for a ratio of 1.
const char kRuler[] = "....1....2....3....4....5....6....7....8....";
const char kSystemName[] = "QUILLCOUNT";

}  // namespace

void WriteBulletinHeaders(BulletinPair& bulletins) {
  const std::string topBorder = "\n\xDA" + Repeat('\xC4', 77) + "\xBF";
  const std::string titleRule = "\n" + TeeRule('\xC2');
  const std::string rulerPlain =
      "\n\xB3" + Repeat(' ', 32) + "\xB3" + kRuler + "\xB3";

  File& plain = bulletins.plain.file();
  WriteText(plain, topBorder);
  WriteText(plain, std::string("\n\xB3 \xAF ") + kSystemName +
                       " \xAE  Users who need to know how to post Messages  !!  \x0BJ \xB3");
  WriteText(plain, titleRule);
  WriteText(plain, rulerPlain);

  File& ansi = bulletins.ansi.file();
  WriteText(ansi, "\n\x1b[0m\x1b[2J\x1b[35m\xDA" + Repeat('\xC4', 77) + "\xBF");
  WriteText(ansi, std::string("\n\x1b[35m\xB3 \x1b[32m\xAF \x1b[36m") + kSystemName +
                      " \x1b[32m\xAE  \x1b[1;31mUsers who need to know how to post Messages"
                      "  !!\x1b[33m \x0BJ    \x1b[0;35m\xB3");
  WriteText(ansi, titleRule);
  WriteText(ansi, "\n\xB3" + Repeat(' ', 32) + "\xB3\x1b[37m" + kRuler + "\x1b[35m\xB3");
}

namespace {

// A row of `startSize` bytes, the name, then `endSize` bytes.
template <size_t StartN, size_t EndN>
void WriteRow(File& bulletin, const char (&start)[StartN], const ShownName& name,
              const char (&end)[EndN]) {
  char* rest;
  char* const room = WriteRowStart(bulletin, start, name, rest);
  // Without room nothing is committed, and the row is missing from this bulletin alone.
  if (!room) return;
  memcpy(rest, end, EndN - 1);
  CommitRoom(bulletin, static_cast<size_t>(rest + (EndN - 1) - room));
}

}  // namespace

void WriteNoMessageRow(BulletinPair& bulletins, const ShownName& name) {
  // Both endings show 46 columns, as wide as a bar, so the right edge lines up for names of up to
  // 31 bytes.
  WriteRow(bulletins.plain.file(), "\xB3 ", name, "\xB3   No Message Posted since Validation !!!   \xB3");
  WriteRow(bulletins.ansi.file(), "\x1b[35m\xB3 \x1b[32m", name,
           "\x1b[35m\xB3 \x1b[1;35m  NO Message Posted since Validation !!!   \x1b[0;35m\xB3");
}

void WriteBulletinFooters(BulletinPair& bulletins) {
  const std::string creditRule = "\n" + TeeRule('\xC1');
  const std::string bottomBorder = "\n\xC0" + Repeat('\xC4', 77) + "\xD9";
  const std::string pressEnter = "\n" + Repeat(' ', 26) + "Press [ Enter ] to continue\x01";
  const std::string version = std::string("vers.: ") + kFullVersion + " - " + kReleaseDate;

  File& plain = bulletins.plain.file();
  WriteText(plain, creditRule);
  WriteText(plain, std::string("\n\xB3 \xDB\xB2\xB1\xB0\xAF ") + kSystemName +
                       " \xAE\xB0\xB1\xB2\xDB   " + version + "   \xDB\xB2\xB1\xB0 " + kCredit +
                       " \xB0\xB1\xB2\xDB \xB3");
  WriteText(plain, bottomBorder);
  WriteText(plain, pressEnter);

  File& ansi = bulletins.ansi.file();
  // The colour is set again because the last row can end in another one: a bar whose limit is 45
  // ends in red.
  WriteText(ansi, "\n\x1b[35m" + TeeRule('\xC1'));
  WriteText(ansi, std::string("\n\xB3\x1b[36m \xDB\xB2\xB1\xB0\xAF \x1b[1;33m") + kSystemName +
                      " \x1b[0;36m\xAE\xB0\xB1\xB2\xDB   \x1b[37m" + version +
                      "  \x1b[32m \xDB\xB2\xB1\xB0 \x1b[35m" + kCredit +
                      " \x1b[32m\xB0\xB1\xB2\xDB \x1b[35m\xB3");
  WriteText(ansi, bottomBorder);
  WriteText(ansi, pressEnter + "\x1b[0;m");
}

}  // namespace qc
