// The two bulletins, plain (code page 437 box drawing) and ANSI, written
// side by side.
#ifndef QUILLCOUNT_REPORT_BULLETIN_H_
#define QUILLCOUNT_REPORT_BULLETIN_H_

#include <cstddef>
#include <string>

#include "platform/file.h"
#include "report/names.h"
#include "userbase/staged_file.h"

namespace qc {

// Their names within the bulletin directory.
constexpr char kPlainBulletinName[] = "quills.asc";
constexpr char kAnsiBulletinName[] = "quills.ans";

struct BulletinPair {
  StagedFile plain;  // quills.asc
  StagedFile ansi;   // quills.ans
};

// Width of the name column of a row; a longer name is written whole.
constexpr size_t kBulletinNameWidth = 31;

// A row goes straight into the bulletin's buffer: WriteRowStart gives room
// (at least kBulletinRowRoom bytes, or null) that already holds CR LF, then
// `start` (`startSize` bytes), then the name's column; the caller writes
// the rest after `rest` and keeps it with CommitRoom. A name holds no line
// feed, so that text mode has nothing else to change.
// Inline, with `start` of a size known where it is called: a row of every
// listed user is made with it.
constexpr size_t kBulletinRowRoom = 512;
template <size_t StartN>
inline char* WriteRowStart(File& bulletin, const char (&start)[StartN], const ShownName& name,
                           char*& rest) {
  char* const room = WriteRoom(bulletin, kBulletinRowRoom);
  if (!room) return nullptr;
  room[0] = '\r';
  room[1] = '\n';
  __builtin_memcpy(room + 2, start, StartN - 1);
  rest = PutNameColumn(room + 2 + (StartN - 1), name, kBulletinNameWidth);
  return room;
}

void WriteBulletinHeaders(BulletinPair& bulletins);
void WriteNoMessageRow(BulletinPair& bulletins, const ShownName& name);
void WriteBulletinFooters(BulletinPair& bulletins);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_BULLETIN_H_
