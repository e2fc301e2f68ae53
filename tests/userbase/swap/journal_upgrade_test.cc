// A journal the previous version wrote (tests/data/journal_v1.txt, made by
// it from the commit scene) on the night of an upgrade: read as it was
// written, its commit point and staged files told from its steps, and the
// swap it describes completed from every cut between two steps.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "run/recovery_text.h"
#include "support/bbs_dir.h"
#include "support/commit_fixture.h"
#include "support/guards.h"
#include "userbase/swap/journal.h"
#include "userbase/swap/recovery.h"

namespace qc {
namespace test {
namespace {

std::string FixtureText() { return ReadFileBytes(std::string(TEST_DATA_DIR) + "/journal_v1.txt"); }

uint32_t Fnv1a32(const std::string& bytes) {
  uint32_t hash = 2166136261u;
  for (char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 16777619u;
  }
  return hash;
}

// The fixture's journal with each file's numbers those of the file under
// that name now (the current directory holds the commit scene), its end
// line made again: what the previous version would have written here.
std::string RestampedForHere(const std::string& fixture) {
  std::istringstream in(fixture);
  std::string line, body;
  while (std::getline(in, line)) {
    if (line.compare(0, 4, "end ") == 0) break;
    std::istringstream words(line);
    std::string kind, name, what;
    words >> kind >> name >> what;
    struct stat st;
    if (kind == "name" && what == "file" && lstat(name.c_str(), &st) == 0) {
      line = "name " + name + " file " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) +
             " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
             std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + " " +
             std::to_string(st.st_ctim.tv_nsec);
    }
    body += line + "\n";
  }
  char end[32];
  snprintf(end, sizeof end, "end %08x\n", static_cast<unsigned>(Fnv1a32(body)));
  return body + end;
}

TEST(JournalOfThePreviousVersion, IsReadWithItsCommitPointAndStagedFilesToldFromItsSteps) {
  const std::string text = FixtureText();
  ASSERT_EQ(text.compare(0, 26, "quillcount swap journal 1\n"), 0) << text;
  Journal journal;
  JournalFault fault;
  ASSERT_TRUE(ParseJournal(text, journal, fault)) << static_cast<int>(fault.defect) << " " << fault.detail;
  EXPECT_EQ(journal.purpose, JournalPurpose::kCommit);
  ASSERT_EQ(journal.steps.size(), 27u);
  EXPECT_EQ(journal.commitPoint, 18u);
  EXPECT_EQ(journal.steps[18].kind, StepKind::kSync);
  const char* const staged[3] = {"USERS.BAK.qc-new", "LASTREAD.BAK.qc-new", "USERSXI.BAK.qc-new"};
  for (int p = 0; p < 3; ++p) {
    EXPECT_TRUE(journal.staged[p]) << p;
    EXPECT_EQ(journal.stagedName[p], staged[p]);
  }
  for (const JournalName& name : journal.names) {
    EXPECT_FALSE(name.start.sum.known) << name.name;
    EXPECT_EQ(name.start.ctimeKnown, name.start.exists) << name.name;
  }
  // Written again, it is a journal of this version, read back the same.
  Journal again;
  ASSERT_TRUE(ParseJournal(FormatJournal(journal), again, fault));
  EXPECT_EQ(FormatJournal(again), FormatJournal(journal));
  EXPECT_EQ(again.commitPoint, 18u);
  // The words of this version are not the first version's.
  std::string withCommit = text;
  withCommit.insert(withCommit.find("name "), "commit 18\n");
  EXPECT_FALSE(ParseJournal(RestampedForHere(withCommit), journal, fault));
  EXPECT_EQ(fault.defect, JournalDefect::kBadLine);
}

// Cut before each step (after the journal was in place): the next run of
// this version completes the swap and stops there, every name in place.
TEST(JournalOfThePreviousVersion, IsCompletedFromEveryCutBetweenSteps) {
  PosixFileSystem fs;
  Journal steps;
  JournalFault fault;
  ASSERT_TRUE(ParseJournal(FixtureText(), steps, fault));
  for (size_t done = 0; done <= steps.steps.size(); ++done) {
    SCOPED_TRACE("cut after " + std::to_string(done) + " steps");
    BbsDir dir;
    const CommitScene scene = SetUpCommitScene(dir);
    ScopedWorkingDirectory in(dir.path());
    dir.Write(kJournalName, RestampedForHere(FixtureText()));
    for (size_t i = 0; i < done; ++i) {
      const JournalStep& step = steps.steps[i];
      if (step.kind == StepKind::kRename || step.kind == StepKind::kReplace) {
        ASSERT_EQ(rename(step.from.c_str(), step.to.c_str()), 0) << step.from;
      } else if (step.kind == StepKind::kUnlink) {
        ASSERT_EQ(unlink(step.from.c_str()), 0) << step.from;
      }
    }
    const RecoveryOutcome outcome = CompleteCutShortSwap(fs);
    const PhaseResult report = ReportRecovery(fs, outcome);
    ASSERT_EQ(outcome.result, RecoveryResult::kCompleted) << report.message;
    // The first moment the names are in: a check or a sync changes none.
    ASSERT_LE(outcome.moment.done, done);
    for (size_t k = outcome.moment.done; k < done; ++k) {
      EXPECT_TRUE(steps.steps[k].kind == StepKind::kCheck || steps.steps[k].kind == StepKind::kSync) << k;
    }
    EXPECT_EQ(report.status(), 0) << report.message;
    EXPECT_TRUE(report.ends && report.ending == Ending::kCompletedCutShort) << report.message;
    EXPECT_TRUE(AllInPlace(dir, scene));
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
