// One user's whole handling, as the run does it: the record's name made
// printable, the verdict, the record changed, the console line, the
// bulletin rows, RATIO.LOG's lines and the records written.
//
// Input: 158 bytes of USERS.BBS (zeros when shorter), one byte for the
// current date and the console, then option words separated by line feeds.
// Besides what the sanitizers catch:
// - of the record only the security level and the flags ever change, and
//   only for a user neither deleted nor untouchable; the level only in level
//   mode, to one of the option levels; a flag only in flag mode, one of
//   the two flags named;
// - a deleted user gets no console line, no row and no record, an
//   untouchable one no line and no row;
// - no output holds a control byte the user's name brought along: the
//   plain bulletin and RATIO.LOG no 0x7F and nothing below 0x20 but CR LF,
//   the console the same (and ESC only for a terminal);
// - the console text is the code page 437 glyph of every byte of the line,
//   eight bytes at a time or one by one alike;
// - bulletin rows and log lines have their fixed widths.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assess/assess.h"
#include "assess/day_number.h"
#include "platform/file.h"
#include "platform/screen.h"
#include "report/cp437.h"
#include "report/bar.h"
#include "report/bulletin.h"
#include "report/console_line.h"
#include "report/names.h"
#include "report/ratio_log.h"
#include "run/handle_user.h"
#include "run/options.h"
#include "support/memory_file.h"
#include "userbase/records.h"

namespace {

void Expect(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "user handling: %s\n", what);
    abort();
  }
}

// The console form of each byte alone.
struct Glyphs {
  std::string of[256];
  Glyphs() {
    for (int c = 0; c < 256; ++c) of[c] = qc::Cp437ToUtf8(std::string(1, static_cast<char>(c)));
  }
};

std::string ByteByByte(const std::string& cp437) {
  static const Glyphs glyphs;
  std::string out;
  for (unsigned char c : cp437) out += glyphs.of[c];
  return out;
}

bool NoControlBytes(const std::string& text, bool escapeAllowed) {
  for (unsigned char c : text) {
    if (c == 0x7F) return false;
    if (c < 0x20 && c != '\r' && c != '\n' && !(escapeAllowed && c == 0x1B)) return false;
  }
  return true;
}

// Lines of a text file as written, without their CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qc::UserRecord user;
  memset(user.bytes, 0, sizeof user.bytes);
  memcpy(user.bytes, data, size < qc::kUserRecordSize ? size : qc::kUserRecordSize);
  const uint8_t control = size > qc::kUserRecordSize ? data[qc::kUserRecordSize] : 0;
  std::vector<std::string> words;
  for (size_t i = qc::kUserRecordSize + 1; i < size && words.size() <= 16; ++i) {
    if (words.empty() || data[i] == '\n') words.emplace_back();
    if (data[i] != '\n') words.back() += static_cast<char>(data[i]);
  }

  const qc::RunSettings settings = qc::ParseOptions(words);
  qc::LocalDate date;
  date.year = 2000 + (control & 0x3F);
  date.month = 1 + (control >> 6) * 3;
  date.day = 15;
  const qc::Today today = qc::ComputeToday(date);
  const bool terminal = (control & 0x40) != 0;

  std::string out, console, plain, ansi, log, users, lastReads, extended;
  qc::CaptureScreen(&out, &console, terminal);
  qc::BulletinPair bulletins;
  qc::test::OpenMemoryFile(bulletins.plain.file(), &plain, qc::FileMode::kWriteText);
  qc::test::OpenMemoryFile(bulletins.ansi.file(), &ansi, qc::FileMode::kWriteText);
  qc::File logFile;
  qc::test::OpenMemoryFile(logFile, &log, qc::FileMode::kWriteText);
  qc::UserBaseOut base;
  qc::test::OpenMemoryFile(base.users.file(), &users, qc::FileMode::kWriteBinary);
  qc::test::OpenMemoryFile(base.lastRead.file(), &lastReads, qc::FileMode::kWriteBinary);
  qc::test::OpenMemoryFile(base.usersExt.file(), &extended, qc::FileMode::kWriteBinary);
  qc::LastReadRecord lastRead;
  qc::UserExtRecord usersExt;
  memset(lastRead.bytes, 0x4C, sizeof lastRead.bytes);
  memset(usersExt.bytes, 0x58, sizeof usersExt.bytes);

  // The run's handling of one user.
  const qc::UserRecord before = user;
  qc::UserOutputs outputs;
  outputs.bulletins = &bulletins;
  outputs.log = &logFile;
  outputs.records = &base;
  qc::ShownName shownName;
  const qc::UserVerdict verdict =
      qc::HandleUser(user, lastRead, usersExt, settings, today, outputs, shownName);
  const std::string name = qc::ShownText(shownName);
  const bool deleted = qc::IsDeleted(verdict);
  qc::ReleaseScreen();
  for (qc::File* file : {&bulletins.plain.file(), &bulletins.ansi.file(), &logFile,
                         &base.users.file(), &base.lastRead.file(), &base.usersExt.file()}) {
    static_cast<void>(qc::CloseFile(*file));  // what waits in the buffers reaches the strings
  }

  // The record.
  for (size_t i = 0; i < qc::kUserRecordSize; ++i) {
    const bool level = i == qc::kSecurityLevelOffset || i == qc::kSecurityLevelOffset + 1;
    const bool flags = i >= qc::kFlagsOffset && i < qc::kFlagsOffset + 4;
    if (!level && !flags) Expect(user.bytes[i] == before.bytes[i], "a byte nobody names changed");
  }
  const bool changed = memcmp(user.bytes, before.bytes, sizeof user.bytes) != 0;
  if (deleted || verdict.untouchable) Expect(!changed, "a deleted or untouchable user changed");
  const int16_t level = qc::SecurityLevel(user);
  if (!settings.levelMode) {
    Expect(level == qc::SecurityLevel(before), "the level changed outside level mode");
  } else {
    Expect(level == verdict.levelBefore || level == settings.highRatioLevel || level == settings.normalLevel ||
               level == settings.bonusLevel,
           "a level that no option gives");
  }
  const uint8_t switchable = static_cast<uint8_t>(qc::Mask(settings.normalFlag) | qc::Mask(settings.highRatioFlag));
  for (int set = 0; set < 4; ++set) {
    const uint8_t moved = static_cast<uint8_t>(qc::Flags(user)[set] ^ qc::Flags(before)[set]);
    const bool named = (qc::Mask(settings.normalFlag) && settings.normalFlag.setIndex == set) ||
                       (qc::Mask(settings.highRatioFlag) && settings.highRatioFlag.setIndex == set);
    if (moved != 0) {
      Expect(settings.flagMode && named && (moved & ~switchable) == 0, "a flag nobody names moved");
    }
  }

  // What was written.
  Expect(out.empty(), "standard output written");
  Expect(users.size() == (deleted ? 0 : qc::kUserRecordSize), "USERS.BAK record");
  if (!deleted) {
    Expect(memcmp(users.data(), user.bytes, qc::kUserRecordSize) == 0, "the record written");
    Expect(lastReads == std::string(qc::kLastReadRecordSize, 'L'), "LASTREAD.BAK record");
    Expect(extended == std::string(qc::kUserExtRecordSize, 'X'), "USERSXI.BAK record");
  }
  const bool shown = !deleted && !verdict.untouchable;
  const std::string line = qc::UserLineText(name, verdict.levelBefore, verdict.ratio);
  if (!shown) {
    Expect(console.empty(), "a console line for a deleted or untouchable user");
  } else if (!terminal) {
    Expect(console == ByteByByte(line), "the console line, glyph by glyph");
  } else {
    Expect(console.size() > line.size() && console.compare(console.size() - ByteByByte(line).size(),
                                                           std::string::npos, ByteByByte(line)) == 0,
           "the console line after its colour");
  }
  Expect(NoControlBytes(console, terminal), "a control byte on the console");
  Expect(NoControlBytes(plain, false), "a control byte in the plain bulletin");
  Expect(NoControlBytes(log, false), "a control byte in RATIO.LOG");
  Expect(ansi.find('\x1b') != std::string::npos || ansi.empty(), "an ANSI row without colours");

  const bool row = shown && verdict.row != qc::RowKind::none;
  Expect(plain.empty() != row && ansi.empty() != row, "a row exactly when the verdict asks for one");
  if (row) {
    const std::vector<std::string> rows = Lines(plain);
    Expect(rows.size() == 2 && rows[0].empty(), "one row, on its own line");
    const size_t nameColumns = name.size() > 31 ? name.size() : 31;
    Expect(rows[1].size() == 2 + nameColumns + 46, "the width of a bulletin row");
    Expect(rows[1].compare(2, name.size(), name) == 0, "the name in its row");
  }
  const std::vector<std::string> entries = Lines(log);
  const size_t expectedEntries = (verdict.deletedForLevel ? 1 : 0) + (verdict.deletedForIdle ? 1 : 0) +
                                 (deleted ? 0 : 1);
  Expect(entries.size() == expectedEntries + 1 && entries[0].empty(), "RATIO.LOG's lines");
  for (size_t i = 1; i < entries.size(); ++i) {
    Expect(entries[i].compare(0, name.size(), name) == 0, "a log line starts with the name");
    Expect(entries[i].size() >= (name.size() > 26 ? name.size() : 26), "the name's 26 columns");
  }
  return 0;
}
