// A BBS directory at the moment a run commits: the live generation of the
// user base, the backup generation, this run's staged generation beside the
// backups, and staged reports, one of whose final names is a symbolic link
// to a file that must never be written. With checks of the two states the
// names may be in: as before the commit, and with the commit done.
#ifndef QUILLCOUNT_TESTS_SUPPORT_COMMIT_FIXTURE_H_
#define QUILLCOUNT_TESTS_SUPPORT_COMMIT_FIXTURE_H_

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/fault_file_system.h"
#include "userbase/swap/commit.h"

namespace qc {
namespace test {

// The three files of one generation: USERS, LASTREAD, USERSXI.
struct Generation {
  std::string files[3];
};
bool operator==(const Generation& a, const Generation& b);
Generation MakeGeneration(int users, uint32_t seed);
void WriteGeneration(const BbsDir& dir, const Generation& generation,
                     const char* const (&names)[3]);
// What the three names hold; a missing name gives "(missing)".
Generation ReadGeneration(const BbsDir& dir, const char* const (&names)[3]);
extern const char* const kStagedNames[3];  // USERS.BAK.qc-new ...

// The reports' final names: a regular file, a symbolic link to "victim",
// and a name that does not exist yet.
extern const char* const kReportNames[3];  // text/quills.asc, text/quills.ans, RATIO.LOG

// The files of a scene, before any is written: see SetUpCommitScene.
struct CommitScene {
  Generation live;    // 3 users
  Generation backup;  // 2 users
  Generation staged;  // 4 users
  std::string oldReport;     // text/quills.asc before the commit
  std::string newReport[3];  // what each report's staged file holds
  std::string victim;        // what "victim" holds, always
};
CommitScene SetUpCommitScene(const BbsDir& dir);
// What SetUpCommitScene writes, for a scene on another file system.
CommitScene MakeCommitScene();

// The plan of the scene, in the current directory (the child's), with the
// live files' stamps taken now and the sums of the staged files' bytes;
// over `fs` (the POSIX file system when not given).
CommitPlan SceneCommitPlan();
CommitPlan SceneCommitPlan(FileSystem& fs);
// The sum of a file's bytes as the run makes it while it writes them;
// unknown when it cannot be read.
KnownSum SumOfFile(const std::string& name);
KnownSum SumOfFile(FileSystem& fs, const std::string& name);

// The text of a night's record of this program's for the generation whose
// .BAK files are in the directory `in` of `dir` ("" or "QCKEPT/20261230/"),
// as a night that read `users` users at `night` and deleted none writes it.
std::string RecordFor(const BbsDir& dir, const std::string& in, const char* night, long users);

// The scene's commit, the recovery a run makes first and --restore, each
// in the current directory with its report on standard output: what a child
// of the sweeps runs. Each gives the exit status the run would end with;
// the recovery also says "[stop]" when the run would go no further.
int CommitBody(FaultFileSystem& fs);
int RecoverBody(FaultFileSystem& fs);
int RestoreBody(FaultFileSystem& fs);

// Every name as it was set up; `stagedLeft`: the staged files (and perhaps
// the journal's staging file) are still there, as a run killed before its
// journal was in place leaves them for the next run to remove.
testing::AssertionResult AsBefore(const BbsDir& dir, const CommitScene& scene, bool stagedLeft);
// The commit done: the staged generation live, the live one the backup, the
// reports in place, the victim untouched, no file of the commit left.
testing::AssertionResult AllInPlace(const BbsDir& dir, const CommitScene& scene);
// Whether a live name and MAINT.TMP are both on one file: the rename of a
// live file the run did not write, left half done the link + unlink way,
// which the next run takes back, undoing the swap.
bool LiveHalfRenamed(const BbsDir& dir);

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_COMMIT_FIXTURE_H_
