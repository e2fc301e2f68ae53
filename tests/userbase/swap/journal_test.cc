// The swap journal: its text survives a round trip and refuses damage; its
// simulation knows every moment of a commit carried out on a real directory,
// the half-done link + unlink renames included, and no state left by a hand
// that changed the names.
#include "userbase/swap/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "support/bbs_dir.h"
#include "support/commit_fixture.h"
#include "support/guards.h"
#include "userbase/swap/commit.h"
#include "run/recovery_text.h"
#include "run/swap_text.h"
#include "userbase/swap/journal_match.h"
#include "userbase/pairs.h"
#include "userbase/swap/recovery.h"

namespace qc {
namespace test {
namespace {

PosixFileSystem g_fs;  // these tests look at what the swap leaves on the disk

// What a dry run is told of a journal: the recovery over names it only
// pretends to move.
RecoveryOutcome Foreseen(FileSystem& fs) {
  PretendFileSystem pretend(fs);
  return ForeseeCutShortSwap(pretend);
}

Journal SampleJournal() {
  Journal journal;
  journal.purpose = JournalPurpose::kCommit;
  for (int p = 0; p < 3; ++p) {
    journal.live[p] = kUserBasePairs[p].live;
    journal.backup[p] = kUserBasePairs[p].backup;
  }
  NameState file;
  file.exists = true;
  file.device = 2049;
  file.inode = 18446744073709551615ull;
  file.size = 632;
  file.mtimeSec = 1700000000;
  file.mtimeNsec = 999999999;
  journal.names = {{"USERS.BBS", false, file},
                   {"MAINT.TMP", false, NameState()},
                   {"my bulletins/100%\x01.asc.qc-new", false, file},
                   {"my bulletins/100%\x01.asc", true, NameState()}};
  journal.steps = {{StepKind::kCheck, 0, "USERS.BBS", ""},
                   {StepKind::kRename, 0, "USERS.BBS", "MAINT.TMP"},
                   {StepKind::kSync, -1, ".", ""},
                   {StepKind::kReplace, -1, "my bulletins/100%\x01.asc.qc-new", "my bulletins/100%\x01.asc"},
                   {StepKind::kUnlink, -1, "MAINT.TMP", ""}};
  journal.commitPoint = 2;
  return journal;
}

TEST(JournalText, RoundTripKeepsEveryField) {
  Journal sample = SampleJournal();
  // The status-change time; a name of a journal of an earlier version has none.
  sample.names[0].start.ctimeKnown = true;
  sample.names[0].start.ctimeSec = 1700000123;
  sample.names[0].start.ctimeNsec = 5;
  // The sum of a file the run wrote.
  sample.names[2].start.sum = {true, 0xfedcba9876543210ull};
  // A staged file: the one a pair's step renames to its backup name.
  sample.names.push_back({"USERS.BAK", false, NameState()});
  sample.steps[1].to = "USERS.BAK";
  sample.steps[4].from = "USERS.BAK";
  sample.staged[0] = true;
  sample.stagedName[0] = "USERS.BBS";
  const std::string text = FormatJournal(sample);
  Journal parsed;
  JournalFault why;
  ASSERT_TRUE(ParseJournal(text, parsed, why)) << static_cast<int>(why.defect) << "\n" << text;
  EXPECT_EQ(FormatJournal(parsed), text);
  EXPECT_NE(text.find(" 1700000000 999999999 1700000123 5\n"), std::string::npos) << text;
  EXPECT_TRUE(parsed.names[0].start.ctimeKnown);
  EXPECT_EQ(parsed.names[0].start.ctimeSec, 1700000123);
  EXPECT_FALSE(parsed.names[2].start.ctimeKnown) << "a name line in the earlier format";
  EXPECT_NE(text.find(" sum fedcba9876543210\n"), std::string::npos) << text;
  EXPECT_EQ(parsed.names[2].start.sum, (KnownSum{true, 0xfedcba9876543210ull}));
  EXPECT_FALSE(parsed.names[0].start.sum.known);
  EXPECT_EQ(parsed.commitPoint, 2u);
  EXPECT_TRUE(parsed.staged[0]);
  EXPECT_FALSE(parsed.staged[1]);
  EXPECT_EQ(parsed.stagedName[0], "USERS.BBS");
  EXPECT_EQ(parsed.names[2].name, "my bulletins/100%\x01.asc.qc-new");
  EXPECT_EQ(parsed.names[0].start.inode, static_cast<ino_t>(18446744073709551615ull));
  EXPECT_TRUE(parsed.names[3].report);
  EXPECT_EQ(parsed.steps[3].to, "my bulletins/100%\x01.asc");
  EXPECT_EQ(text.find('\x01'), std::string::npos) << "names are escaped";
}

TEST(JournalText, RefusesDamageAndStepsThatDoNotFit) {
  const std::string text = FormatJournal(SampleJournal());
  std::string flipped = text;
  flipped[text.find("2049")] = '3';
  Journal wrongTarget = SampleJournal();
  wrongTarget.names[1].start.exists = true;  // MAINT.TMP there: the rename would replace it
  Journal noSource = SampleJournal();
  noSource.names[0].start = NameState();
  Journal unlisted = SampleJournal();
  unlisted.steps[1].to = "ELSEWHERE";
  Journal late = SampleJournal();  // a step of a pair once the user base is in place
  late.steps.push_back({StepKind::kCheck, 0, "USERS.BBS", ""});
  Journal pastTheEnd = SampleJournal();  // a commit point past the last step
  pastTheEnd.commitPoint = pastTheEnd.steps.size() + 1;
  Journal undoAfterCommit = SampleJournal();  // an undo of steps after the commit point
  undoAfterCommit.undoing = true;
  undoAfterCommit.undoFrom = undoAfterCommit.commitPoint + 1;
  Journal stagedUnmoved = SampleJournal();  // a staged file no step puts under the backup name
  stagedUnmoved.staged[1] = true;
  stagedUnmoved.stagedName[1] = "LASTREAD.BAK.qc-new";
  const struct {
    const char* what;
    std::string text;
    JournalDefect defect;
  } cases[] = {
      {"empty", "", JournalDefect::kNoEnd},
      {"cut short", text.substr(0, text.size() / 2), JournalDefect::kNoEnd},
      {"end line cut", text.substr(0, text.size() - 3), JournalDefect::kChecksum},
      {"a byte changed", flipped, JournalDefect::kChecksum},
      {"a rename onto a name that holds a file", FormatJournal(wrongTarget),
       JournalDefect::kRenameOver},
      {"a rename of nothing", FormatJournal(noSource), JournalDefect::kNothingUnder},
      {"a name the journal does not list", FormatJournal(unlisted), JournalDefect::kUnlistedName},
      {"a pair's step after the commit point", FormatJournal(late), JournalDefect::kPairAfterCommit},
      {"a commit point past the last step", FormatJournal(pastTheEnd), JournalDefect::kPairAfterCommit},
      {"an undo past the commit point", FormatJournal(undoAfterCommit), JournalDefect::kPairAfterCommit},
      {"a staged file no step moves", FormatJournal(stagedUnmoved), JournalDefect::kUnlistedName},
  };
  for (const auto& c : cases) {
    Journal parsed;
    JournalFault why;
    EXPECT_FALSE(ParseJournal(c.text, parsed, why)) << c.what;
    EXPECT_EQ(why.defect, c.defect) << c.what;
  }
}

// The journal the scene's commit writes, planned in the current directory.
Journal PlannedJournal() {
  Journal journal;
  const SwapOutcome refusal = PlanCommitJournal(g_fs, SceneCommitPlan(), journal);
  EXPECT_EQ(refusal.result, SwapResult::kDone) << ReportSwap(g_fs, refusal).message;
  return journal;
}

// The moment the names are in now.
SwapMoment MomentNow(const Journal& journal) {
  NameMap actual;
  std::string failed;
  EXPECT_TRUE(LookAtJournalNames(g_fs, journal, actual, failed).ok()) << failed;
  SwapMoment moment;
  moment.done = SIZE_MAX;
  EXPECT_TRUE(MatchJournal(journal, actual, moment));
  return moment;
}

// Carries out the commit's steps by hand, each rename as link + unlink, and
// after each half asks which moment the names are in.
void WalkCommit(bool withBackup) {
  BbsDir dir;
  const CommitScene scene = SetUpCommitScene(dir);
  if (!withBackup) {
    for (const char* bak : kBakNames) dir.Remove(bak);
  }
  ScopedWorkingDirectory in(dir.path());
  const Journal journal = PlannedJournal();
  size_t renames = 0;
  SwapMoment start = MomentNow(journal);
  EXPECT_EQ(start.done, 0u);
  EXPECT_FALSE(start.midLink);
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    const JournalStep& step = journal.steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": " + step.from + " " + step.to);
    switch (step.kind) {
      case StepKind::kRename: {
        ++renames;
        ASSERT_EQ(link(step.from.c_str(), step.to.c_str()), 0);
        const SwapMoment half = MomentNow(journal);
        EXPECT_EQ(half.done, i);
        EXPECT_TRUE(half.midLink);
        ASSERT_EQ(unlink(step.from.c_str()), 0);
        break;
      }
      case StepKind::kReplace: ASSERT_EQ(rename(step.from.c_str(), step.to.c_str()), 0); break;
      case StepKind::kUnlink: ASSERT_EQ(unlink(step.from.c_str()), 0); break;
      case StepKind::kMkdir: ASSERT_EQ(mkdir(step.from.c_str(), 0700), 0); break;
      case StepKind::kRmdir: ASSERT_EQ(rmdir(step.from.c_str()), 0); break;
      case StepKind::kCheck:
      case StepKind::kSync: break;
    }
    // The first moment that looks like this one: at most steps that do not
    // change a name lie between them.
    const SwapMoment now = MomentNow(journal);
    EXPECT_FALSE(now.midLink);
    ASSERT_LE(now.done, i + 1);
    for (size_t k = now.done; k <= i; ++k) {
      EXPECT_TRUE(journal.steps[k].kind == StepKind::kCheck ||
                  journal.steps[k].kind == StepKind::kSync)
          << "moment " << now.done << " taken for " << i + 1;
    }
  }
  // Per pair: the swap's three renames, and with a backup, two more.
  EXPECT_EQ(renames, withBackup ? 15u : 12u);
  EXPECT_TRUE(AllInPlace(dir, scene));
}

TEST(JournalSimulation, EveryMomentOfACommitIsRecognised) { WalkCommit(true); }

TEST(JournalSimulation, EveryMomentOfAFirstCommitIsRecognised) { WalkCommit(false); }

// Carries out the first `steps` steps of the journal the plain way.
void CarryOutBy(const Journal& journal, size_t steps) {
  for (size_t i = 0; i < steps; ++i) {
    const JournalStep& step = journal.steps[i];
    if (step.kind == StepKind::kRename || step.kind == StepKind::kReplace) {
      ASSERT_EQ(rename(step.from.c_str(), step.to.c_str()), 0) << step.from;
    } else if (step.kind == StepKind::kUnlink) {
      ASSERT_EQ(unlink(step.from.c_str()), 0) << step.from;
    }
  }
}

// The index just after the first rename of pair 1 (LASTREAD): pair 0 is
// swapped, pair 1 half-way.
size_t IntoSecondPair(const Journal& journal) {
  for (size_t i = 0; i < journal.steps.size(); ++i) {
    if (journal.steps[i].pair == 1 && journal.steps[i].kind == StepKind::kRename) return i + 1;
  }
  return 0;
}

void ReplaceByNewFile(const BbsDir& dir, const std::string& name, const std::string& bytes) {
  dir.Write("new-file", bytes);
  ASSERT_EQ(rename(dir.PathOf("new-file").c_str(), dir.PathOf(name).c_str()), 0);
}

TEST(JournalSimulation, NamesChangedByHandMatchNoMoment) {
  const struct {
    const char* what;
    void (*change)(const BbsDir& dir);
    bool matches;
  } cases[] = {
      {"a live name renamed away",
       [](const BbsDir& dir) { ASSERT_EQ(rename(dir.PathOf("USERS.BBS").c_str(), dir.PathOf("USERS.OLD").c_str()), 0); },
       false},
      {"a backup replaced by another file of the same size",
       [](const BbsDir& dir) { ReplaceByNewFile(dir, "USERSXI.BAK", dir.Read("USERSXI.BAK")); }, false},
      {"MAINT.TMP put back by hand",
       [](const BbsDir& dir) { ASSERT_EQ(rename(dir.PathOf("LASTREAD.BBS").c_str(), dir.PathOf("MAINT.TMP").c_str()), 0); },
       false},
      {"a staged file grown",
       [](const BbsDir& dir) { dir.Write("USERSXI.BAK.qc-new", dir.Read("USERSXI.BAK.qc-new") + "x"); },
       false},
      {"a staged report removed", [](const BbsDir& dir) { dir.Remove("text/quills.ans.qc-new"); }, false},
      {"a kept backup removed", [](const BbsDir& dir) { dir.Remove("USERS.BAK.qc-old"); }, false},
      // The live name of a pair still to come may grow: its check tells.
      {"a live name of a pair to come appended to",
       [](const BbsDir& dir) { dir.Write("USERSXI.BBS", dir.Read("USERSXI.BBS") + std::string(253, 'x')); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BbsDir dir;
    SetUpCommitScene(dir);
    ScopedWorkingDirectory in(dir.path());
    const Journal journal = PlannedJournal();
    CarryOutBy(journal, IntoSecondPair(journal));
    c.change(dir);
    NameMap actual;
    std::string failed;
    ASSERT_TRUE(LookAtJournalNames(g_fs, journal, actual, failed).ok());
    SwapMoment moment;
    EXPECT_EQ(MatchJournal(journal, actual, moment), c.matches);
  }
}

// What every name of the directory holds, subdirectory included.
std::vector<std::string> Snapshot(const BbsDir& dir) {
  std::vector<std::string> files;
  for (const std::string& name : dir.List()) files.push_back(name + "=" + dir.Read(name));
  for (const char* name : {"text/quills.asc", "text/quills.asc.qc-new", "text/quills.ans.qc-new"}) {
    files.push_back(std::string(name) + "=" + dir.Read(name));
  }
  return files;
}

TEST(JournalRecovery, NamesChangedByHandAreNotActedOn) {
  BbsDir dir;
  SetUpCommitScene(dir);
  ScopedWorkingDirectory in(dir.path());
  const Journal journal = PlannedJournal();
  bool inPlace = false;
  ASSERT_TRUE(WriteJournal(g_fs, journal, inPlace).ok());
  CarryOutBy(journal, IntoSecondPair(journal));
  // The sysop moved this run's LASTREAD.BAK away by hand.
  ASSERT_EQ(rename("LASTREAD.BAK.qc-new", "LASTREAD.NEW"), 0);
  const std::vector<std::string> before = Snapshot(dir);

  const PhaseResult dry = ReportRecovery(g_fs, Foreseen(g_fs));
  const RecoveryOutcome realOutcome = CompleteCutShortSwap(g_fs);
  EXPECT_EQ(realOutcome.result, RecoveryResult::kUnmatched);
  const PhaseResult real = ReportRecovery(g_fs, realOutcome);
  for (const PhaseResult* outcome : {&dry, &real}) {
    EXPECT_TRUE(outcome->ends);
    EXPECT_EQ(outcome->status(), 255);
    EXPECT_NE(outcome->message.find("no longer match"), std::string::npos) << outcome->message;
    EXPECT_NE(outcome->message.find("Nothing was renamed"), std::string::npos);
    EXPECT_NE(outcome->message.find("  LASTREAD.BAK"), std::string::npos) << "the table of names";
  }
  EXPECT_EQ(Snapshot(dir), before);
}

// A power cut, and the disk comes back after the reboot under another
// device number (disks found in another order, a USB disk, an image on
// another loop device): the files keep their inodes and sizes, and the swap
// is completed, not refused as names changed by hand. A journal an earlier
// version wrote, without the status-change times, is completed the same.
TEST(JournalRecovery, ADiskBackUnderAnotherDeviceNumberOrAnEarlierJournalIsCompleted) {
  for (const bool earlier : {false, true}) {
    for (const bool halfWay : {false, true}) {
      SCOPED_TRACE(std::string(earlier ? "a journal without status-change times, " : "another device, ") +
                   (halfWay ? "cut in the second pair" : "cut before the first rename"));
      BbsDir dir;
      const CommitScene scene = SetUpCommitScene(dir);
      ScopedWorkingDirectory in(dir.path());
      Journal journal = PlannedJournal();
      for (JournalName& name : journal.names) {
        if (!name.start.exists) continue;
        if (earlier) name.start.ctimeKnown = false;
        else name.start.device ^= 0x10;
      }
      bool inPlace = false;
      ASSERT_TRUE(WriteJournal(g_fs, journal, inPlace).ok());
      if (halfWay) CarryOutBy(journal, IntoSecondPair(journal));

      const PhaseResult dry = ReportRecovery(g_fs, Foreseen(g_fs));
      EXPECT_EQ(dry.status(), 0) << dry.message;
      EXPECT_NE(dry.message.find("A real run completes it"), std::string::npos) << dry.message;
      const RecoveryOutcome realOutcome = CompleteCutShortSwap(g_fs);
      EXPECT_EQ(realOutcome.result, RecoveryResult::kCompleted);
      const PhaseResult real = ReportRecovery(g_fs, realOutcome);
      // The completed swap was the killed run's night: the run stops there.
      EXPECT_TRUE(real.ends && real.ending == Ending::kCompletedCutShort) << real.message;
      EXPECT_EQ(real.status(), 0) << real.message;
      EXPECT_NE(real.message.find("Completed it, pair by pair"), std::string::npos) << real.message;
      EXPECT_TRUE(AllInPlace(dir, scene));
    }
  }
}

// A journal of an earlier version (no status-change times) is acted on as
// before: a live file grown since the cut undoes the swap.
TEST(JournalRecovery, AnEarlierJournalStillSeesALiveFileWrittenSince) {
  BbsDir dir;
  CommitScene scene = SetUpCommitScene(dir);
  ScopedWorkingDirectory in(dir.path());
  Journal journal = PlannedJournal();
  for (JournalName& name : journal.names) name.start.ctimeKnown = false;
  bool inPlace = false;
  ASSERT_TRUE(WriteJournal(g_fs, journal, inPlace).ok());
  dir.Write("LASTREAD.BBS", dir.Read("LASTREAD.BBS") + std::string(400, 'N'));
  scene.live.files[1] = dir.Read("LASTREAD.BBS");
  const PhaseResult report = ReportRecovery(g_fs, CompleteCutShortSwap(g_fs));
  EXPECT_EQ(report.status(), 0) << report.message;
  EXPECT_FALSE(report.ends) << report.message;
  EXPECT_NE(report.message.find("LASTREAD.BBS changed after the run that was cut short"),
            std::string::npos)
      << report.message;
  EXPECT_TRUE(AsBefore(dir, scene, false));
}

TEST(JournalRecovery, ADamagedJournalIsNotActedOn) {
  BbsDir dir;
  SetUpCommitScene(dir);
  ScopedWorkingDirectory in(dir.path());
  dir.Write(kJournalName, "quillcount swap journal 1\npurpose commit\n");
  const std::vector<std::string> before = Snapshot(dir);
  const PhaseResult outcome = ReportRecovery(g_fs, CompleteCutShortSwap(g_fs));
  EXPECT_TRUE(outcome.ends);
  EXPECT_EQ(outcome.status(), 255);
  EXPECT_NE(outcome.message.find("cut short (no end line)"), std::string::npos) << outcome.message;
  EXPECT_EQ(Snapshot(dir), before);
}

}  // namespace
}  // namespace test
}  // namespace qc
