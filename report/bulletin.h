// The two bulletins, plain (code page 437 box drawing) and ANSI, written
// side by side.
#ifndef QUILLCOUNT_REPORT_BULLETIN_H_
#define QUILLCOUNT_REPORT_BULLETIN_H_

#include <cstddef>
#include <string>

#include "platform/file.h"

namespace qc {

// Their names within the bulletin directory.
constexpr char kPlainBulletinName[] = "quills.asc";
constexpr char kAnsiBulletinName[] = "quills.ans";

struct BulletinPair {
  File plain;  // quills.asc
  File ansi;   // quills.ans
};

// Width of the name column of a row; a longer name is written whole.
constexpr size_t kBulletinNameWidth = 31;
// Appends a row's name column.
void AppendBulletinName(std::string& row, const std::string& name);

// Names passed in here are already made printable (PrintableName).
void WriteBulletinHeaders(BulletinPair& bulletins);
void WriteNoMessageRow(BulletinPair& bulletins, const std::string& name);
void WriteBulletinFooters(BulletinPair& bulletins);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_BULLETIN_H_
