/*
 * Sets up a directory in the state just before a commit and checks what a commit, recovery or
 * restore leaves there. The scene has three generations of the user base, live, backup and staged,
 * along with old and new reports. Tests write it with SetUpCommitScene, run one of the body
 * functions in a child working in that directory, and then compare the result with AsBefore or
 * AllInPlace. The plan uses relative names and reads the staged files, so it has to be built after
 * the scene, with that directory as the current one.
 */
#include "support/commit_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/posix_file_system.h"
#include "platform/screen.h"
#include "run/recovery_text.h"
#include "run/swap_text.h"
#include "userbase/night_facts.h"
#include "userbase/pairs.h"
#include "userbase/swap/recovery.h"
#include "userbase/swap/restore.h"

namespace qc {
namespace test {

const char* const kStagedNames[3] = {"USERS.BAK.qc-new", "LASTREAD.BAK.qc-new",
                                     "USERSXI.BAK.qc-new"};
// Each name starts in a different state in the scene: the first is an ordinary file, the second a
// symbolic link, and the third does not exist.
const char* const kReportNames[3] = {"text/quills.asc", "text/quills.ans", "RATIO.LOG"};

namespace {

// Bytes per user in each file, in the order of kUserBaseNames; these match the record sizes
// WriteUserBase produces.
const size_t kSizes[3] = {158, 400, 253};

bool IsLink(const BbsDir& dir, const std::string& name) {
  struct stat st;
  // stat would follow the link and report on its target, so lstat is needed here.
  return lstat(dir.PathOf(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Names of the commit that must be gone once it is over.
testing::AssertionResult NoCommitNames(const BbsDir& dir, bool stagedLeft) {
  // The temporary name, the journal and the kept backups must be gone in either case. With
  // stagedLeft, the staged files and the staging name of the journal are not checked, as they may
  // still be there.
  std::vector<std::string> gone = {"MAINT.TMP", kJournalName};
  if (!stagedLeft) gone.push_back(kJournalStagingName);
  for (const char* bak : kBakNames) gone.push_back(KeptNameOf(bak));
  if (!stagedLeft) {
    for (const char* staged : kStagedNames) gone.push_back(staged);
    for (const char* report : kReportNames) gone.push_back(StagedNameOf(report));
  }
  for (const std::string& name : gone) {
    if (dir.Exists(name)) return testing::AssertionFailure() << name << " is left";
  }
  return testing::AssertionSuccess();
}

}  // namespace

bool operator==(const Generation& a, const Generation& b) {
  return a.files[0] == b.files[0] && a.files[1] == b.files[1] && a.files[2] == b.files[2];
}

// File i holds whole records from seed + i. Three users from seed 10 give 474, 1200 and 759 bytes
// with seeds 10, 11 and 12, so callers should space their seeds by at least 3.
Generation MakeGeneration(int users, uint32_t seed) {
  Generation generation;
  for (int i = 0; i < 3; ++i) {
    generation.files[i] = OpaqueBytes(kSizes[i] * static_cast<size_t>(users), seed + static_cast<uint32_t>(i));
  }
  return generation;
}

void WriteGeneration(const BbsDir& dir, const Generation& generation,
                     const char* const (&names)[3]) {
  for (int i = 0; i < 3; ++i) dir.Write(names[i], generation.files[i]);
}

Generation ReadGeneration(const BbsDir& dir, const char* const (&names)[3]) {
  Generation generation;
  for (int i = 0; i < 3; ++i) {
    // The marker separates a missing file from an empty one. It is 9 bytes long, which is no
    // multiple of a record size, so it cannot equal a generated file.
    generation.files[i] = dir.Exists(names[i]) ? dir.Read(names[i]) : "(missing)";
  }
  return generation;
}

CommitScene MakeCommitScene() {
  CommitScene scene;
  // The generations differ in both user count and seeds (10 to 12, 20 to 22, 30 to 32), so a file
  // that ends up under the wrong name is noticed.
  scene.live = MakeGeneration(3, 10);
  scene.backup = MakeGeneration(2, 20);
  scene.staged = MakeGeneration(4, 30);
  scene.oldReport = "the bulletin before this run\r\n";
  scene.victim = "a file outside the names of the run\n";
  for (int i = 0; i < 3; ++i) scene.newReport[i] = "this run's report " + std::to_string(i) + "\r\n";
  return scene;
}

CommitScene SetUpCommitScene(const BbsDir& dir) {
  const CommitScene scene = MakeCommitScene();
  WriteGeneration(dir, scene.live, kUserBaseNames);
  WriteGeneration(dir, scene.backup, kBakNames);
  WriteGeneration(dir, scene.staged, kStagedNames);
  // The directory must exist before the reports and their staged files are written into it.
  dir.MakeSubdir("text");
  dir.Write(kReportNames[0], scene.oldReport);
  dir.Write("victim", scene.victim);
  // The target is resolved from within text, so "../victim" is the file beside the user base. A
  // report written through the link, instead of replacing it, would change that file.
  if (symlink("../victim", dir.PathOf(kReportNames[1]).c_str()) != 0) ADD_FAILURE() << "symlink";
  for (int i = 0; i < 3; ++i) dir.Write(StagedNameOf(kReportNames[i]), scene.newReport[i]);
  return scene;
}

KnownSum SumOfFile(FileSystem& fs, const std::string& name) {
  std::string bytes;
  // A failed read gives a default KnownSum and no test failure; the caller has to look at the
  // result.
  if (!fs.ReadSmallFile(name, 1 << 24, bytes).ok()) return KnownSum();
  ContentSum sum;
  sum.Add(bytes.data(), bytes.size());
  return {true, sum.Value()};
}

KnownSum SumOfFile(const std::string& name) {
  PosixFileSystem posix;
  return SumOfFile(posix, name);
}

// Sums of the staged files and stamps of the live ones are taken now, so later changes to those
// files are not reflected in the plan. The reads go through fs, and therefore also through a fault
// file system when one is given.
CommitPlan SceneCommitPlan(FileSystem& fs) {
  CommitPlan plan;
  for (int i = 0; i < 3; ++i) {
    plan.users[i].live = kUserBaseNames[i];
    plan.users[i].backup = kBakNames[i];
    plan.users[i].staged = kStagedNames[i];
    plan.users[i].stagedSum = SumOfFile(fs, kStagedNames[i]);
    if (!fs.StampOfPath(kUserBaseNames[i], plan.users[i].liveAtOpen).ok()) ADD_FAILURE() << "stat";
  }
  for (const char* report : kReportNames) {
    plan.reports.push_back({StagedNameOf(report), report, SumOfFile(fs, StagedNameOf(report))});
  }
  // These are the directories whose entries the commit changes: the user base and RATIO.LOG are in
  // the first, the other two reports in the second.
  plan.syncDirs = {".", "text"};
  return plan;
}

CommitPlan SceneCommitPlan() {
  PosixFileSystem posix;
  return SceneCommitPlan(posix);
}

// Checks that nothing moved, including the starting state of each report: old contents, still a
// link, still absent. Pass stagedLeft when the staged generation should remain; its contents are
// then compared too.
testing::AssertionResult AsBefore(const BbsDir& dir, const CommitScene& scene, bool stagedLeft) {
  if (!(ReadGeneration(dir, kUserBaseNames) == scene.live)) {
    return testing::AssertionFailure() << "the live names do not hold the live generation";
  }
  if (!(ReadGeneration(dir, kBakNames) == scene.backup)) {
    return testing::AssertionFailure() << "the .BAK names do not hold the backup generation";
  }
  if (stagedLeft && !(ReadGeneration(dir, kStagedNames) == scene.staged)) {
    return testing::AssertionFailure() << "a staged file changed";
  }
  if (dir.Read(kReportNames[0]) != scene.oldReport || !IsLink(dir, kReportNames[1]) ||
      dir.Exists(kReportNames[2])) {
    return testing::AssertionFailure() << "a report name changed";
  }
  if (dir.Read("victim") != scene.victim) return testing::AssertionFailure() << "victim written";
  return NoCommitNames(dir, stagedLeft);
}

// Expects each generation one step on: staged is now live, and the former live is the backup. The
// scene's own backup should no longer be under the .BAK names.
testing::AssertionResult AllInPlace(const BbsDir& dir, const CommitScene& scene) {
  if (!(ReadGeneration(dir, kUserBaseNames) == scene.staged)) {
    return testing::AssertionFailure() << "the live names do not hold the new generation";
  }
  if (!(ReadGeneration(dir, kBakNames) == scene.live)) {
    return testing::AssertionFailure() << "the .BAK names do not hold the previous live generation";
  }
  for (int i = 0; i < 3; ++i) {
    // Reading follows links, so matching contents alone would not show that the link itself was
    // replaced.
    if (IsLink(dir, kReportNames[i]) || dir.Read(kReportNames[i]) != scene.newReport[i]) {
      return testing::AssertionFailure() << kReportNames[i] << " is not this run's report";
    }
  }
  if (dir.Read("victim") != scene.victim) return testing::AssertionFailure() << "victim written";
  return NoCommitNames(dir, false);
}

// Builds the text of a night record from the stamps of files already in place. The prefix in is
// joined directly to each name, so a subdirectory needs its trailing slash. The same count serves
// as read and kept, which agrees with the zero deleted users.
std::string RecordFor(const BbsDir& dir, const std::string& in, const char* night, long users) {
  FileStamp read[kPairCount];
  for (int p = 0; p < kPairCount; ++p) {
    const std::string path = dir.PathOf(in + kUserBasePairs[p].backup);
    if (!PosixFileSystem().StampOfPath(path, read[p]).ok()) ADD_FAILURE() << "stat " << path;
  }
  return std::string(kNightRecordHeading) + "\n" + RecordField(kNightLabel, night) +
         "\nThe user base as read:\n" + UserBaseLines(UserBaseReadFrom(read)) + "\nDeleted users:\nnone\n\n" +
         RecordField(kReadLabel, UsersText(users)) + RecordField("kept", UsersText(users)) +
         RecordField(kDeletedLabel, "0 users: 0 for level, 0 for idle days");
}

// This and the two bodies below fit RunInChild: the message goes to standard output and the status
// becomes the exit status, which is how the parent sees the outcome.
int CommitBody(FaultFileSystem& fs) {
  const PhaseResult outcome = ReportSwap(fs, CommitGeneration(fs, SceneCommitPlan()));
  StdoutWrite(outcome.message);
  return outcome.status();
}

int RecoverBody(FaultFileSystem& fs) {
  const PhaseResult outcome = ReportRecovery(fs, CompleteCutShortSwap(fs));
  StdoutWrite(outcome.message);
  // Carries the ends flag to the parent, which otherwise receives just the message and the status.
  if (outcome.ends) StdoutWrite("[stop]");
  return outcome.status();
}

int RestoreBody(FaultFileSystem& fs) {
  const PhaseResult outcome = ReportSwap(fs, RestoreGeneration(fs));
  StdoutWrite(outcome.message);
  return outcome.status();
}

// Tells whether the temporary name and a live name are hard links to one file, seen by their equal
// inode numbers. Comparing inodes alone is enough for ordinary files within one directory. Without
// the temporary name the answer is false.
bool LiveHalfRenamed(const BbsDir& dir) {
  struct stat temp, live;
  if (lstat(dir.PathOf(kTempName).c_str(), &temp) != 0) return false;
  for (const char* name : kUserBaseNames) {
    if (lstat(dir.PathOf(name).c_str(), &live) == 0 && live.st_ino == temp.st_ino) return true;
  }
  return false;
}

}  // namespace test
}  // namespace qc
