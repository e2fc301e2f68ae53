// Kept generations laid out by hand as a keeping night leaves them: the
// .BAK files and the record of the night that read them moved (renamed,
// so their sizes and times stay) into the directory of kept generations,
// under the name that night's date gives. And copies of a directory with
// every time kept, so that a sweep starts each case from one laid out once.
#ifndef QUILLCOUNT_TESTS_SUPPORT_KEPT_GENERATIONS_H_
#define QUILLCOUNT_TESTS_SUPPORT_KEPT_GENERATIONS_H_

#include <string>
#include <vector>

#include "support/bbs_dir.h"
#include "support/dir_state.h"

namespace qc {
namespace test {

// The rules of the nights that make the generations (they log).
extern const std::vector<std::string> kKeepingRules;

// Moves the .BAK generation and QCNIGHT.TXT into QCKEPT/<name>, the name
// its record's night gives among those there; gives the name.
std::string KeepBackupGeneration(const BbsDir& dir);

// The sample BBS, then `kept` + 1 nights, each but the last followed by
// KeepBackupGeneration: the live base, the .BAK one and `kept` kept
// generations. Gives their names, oldest first.
std::vector<std::string> MakeKeptGenerations(const BbsDir& dir, int kept);

// The sample laid out once per test process with two kept generations
// (MakeKeptGenerations), for the tests to copy (CopyTree).
struct KeptLayout {
  BbsDir dir;
  std::vector<std::string> names;  // oldest first
};
const KeptLayout& SharedKeptLayout();
// "QCKEPT/NAME", or a file in it.
std::string KeptPath(const std::string& name, const std::string& file = "");

// Whether QCKEPT/NAME is a whole generation of this program's, one it puts
// live or prunes (GenerationCheck::Ours).
bool KeptGenerationIsOurs(const BbsDir& dir, const std::string& name);

// Every name under `from` made again under `to` (an empty directory): the
// bytes, modes, links and times of files and directories.
void CopyTree(const std::string& from, const std::string& to);

// The state of `dir` as a round trip keeps it: every file's bytes, and
// everything else of every name but directories' times and, for `record`
// (a record written again, not renamed), its inode and time.
DirState RoundTripState(const std::string& dir, const std::string& record);

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_KEPT_GENERATIONS_H_
