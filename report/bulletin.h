// The two bulletins, plain (code page 437 box drawing) and ANSI, written
// side by side.
#ifndef QUILLCOUNT_REPORT_BULLETIN_H_
#define QUILLCOUNT_REPORT_BULLETIN_H_

#include <string>

#include "platform/file.h"

namespace qc {

struct BulletinPair {
  File plain;  // quills.asc
  File ansi;   // quills.ans
};

// The 13-character credit in the last footer box of both bulletins.
extern const char* const kBulletinCredit;

// Names passed in here are already made printable (PrintableName).
void WriteBulletinHeaders(BulletinPair& bulletins);
void WriteNoMessageRow(BulletinPair& bulletins, const std::string& name);
void WriteBulletinFooters(BulletinPair& bulletins);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_BULLETIN_H_
