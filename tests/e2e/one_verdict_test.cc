// One verdict per run, as the sysop reads it: the message, the summary's
// swap line and the outcome line name the same cause, and the outcome
// line's status is the one the parent really sees, a signal that ends the
// process after the commit included.
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/run.h"
#include "support/bbs_dir.h"
#include "support/lock_holder.h"
#include "support/summary.h"

namespace qc {
namespace test {
namespace {

constexpr size_t npos = std::string::npos;

const std::vector<std::string> kRules = {"Kil5", "Log"};

// Six users, two at level 3: Kil5 deletes them.
void MakeBbs(const BbsDir& dir) { WriteUserBase(dir, NumberedUsers("Caller", 6, 1)); }

// The rename of LASTREAD.BBS to MAINT.TMP fails, and then so does the
// removal of the journal once the swap is undone.
int RenameThenJournalRemovalFails(FaultFileSystem& fs) {
  FaultPlan rename;
  rename.kind = OpKind::kRename;
  rename.pathPart = "LASTREAD.BBS";
  rename.nth = 1;
  fs.SetPlan(rename);
  // Armed at the rename that fails; the next operation sets the second fault.
  bool armed = false;
  fs.OnOperation([&fs, &armed](const Operation& op) {
    if (op.after) return;
    if (armed) {
      FaultPlan removal;
      removal.kind = OpKind::kUnlink;
      removal.pathPart = "quillcount.journal";
      removal.wholeName = true;
      removal.nth = 1;
      fs.SetPlan(removal);
      armed = false;
    } else if (op.kind == OpKind::kRename && op.path == "LASTREAD.BBS") {
      armed = true;
    }
  });
  return RunQuillcount(kRules, fs);
}

TEST(OneVerdict, AnUndoneSwapWhoseJournalStaysIsSaidAlikeAndTheNextRunDoesWhatTheySay) {
  BbsDir dir;
  MakeBbs(dir);
  const std::string users = dir.Read("USERS.BBS");
  const RunResult run = RunInChild(dir, RenameThenJournalRemovalFails);
  EXPECT_EQ(run.status, 255) << run.out;
  const std::string failed = "nable to rename LASTREAD.BBS to MAINT.TMP";
  EXPECT_NE(run.out.find("\r\nU" + failed + ": Input/output error"), npos) << run.out;
  EXPECT_NE(run.out.find("\r\nUnable to remove quillcount.journal: Input/output error"), npos);
  EXPECT_NE(run.out.find("The swap was undone: every name holds what it held before this run."
                         "\r\nThe next run removes the journal and runs its night.\r\n"),
            npos)
      << run.out;
  EXPECT_EQ(run.out.find("completes"), npos) << "nothing is left to complete:\n" << run.out;
  EXPECT_EQ(ParseSummary(run.err).swap,
            "nothing was swapped: u" + failed +
                ", and the swap was undone; the next run removes quillcount.journal (see above)");
  const OutcomeSeen outcome = ParseOutcome(run.err);
  EXPECT_EQ(outcome.text, "swap failed and was undone: u" + failed +
                              "; the next run removes quillcount.journal");
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(dir.Read("USERS.BBS"), users);
  ASSERT_TRUE(dir.Exists("quillcount.journal"));

  // The next run takes nothing back that the BBS wrote, says the undo is
  // finished, and runs its night; a dry run before it says what it would do.
  const std::string told = "\r\nquillcount.journal told of an undo that an earlier run did not see "
                           "to the end: ";
  const RunResult dry = RunBinary(dir, {"Kil5", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.out;
  EXPECT_NE(dry.out.find(told + "a\r\nreal run finishes it"), npos) << dry.out;
  ASSERT_TRUE(dir.Exists("quillcount.journal"));
  const RunResult next = RunBinary(dir, kRules);
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_NE(next.out.find(told + "it\r\nis finished, and every name holds what it held before that "
                                 "run.\r\n"),
            npos)
      << next.out;
  EXPECT_FALSE(dir.Exists("quillcount.journal"));
  EXPECT_EQ(dir.Read("USERS.BAK"), users);
  EXPECT_EQ(dir.Read("USERS.BBS").size(), 4u * 158);
  EXPECT_EQ(ParseOutcome(next.err).text.find("swapped, 2 deleted, 4 kept"), 0u) << next.err;
}

// A signal during the commit waits for it; the process then ends by it, and
// the outcome line says so with the status the parent sees.
TEST(OneVerdict, ASignalDuringTheCommitIsInTheOutcomeLineWithTheStatusTheParentSees) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    BbsDir dir;
    MakeBbs(dir);
    FaultPlan plan;
    plan.kind = OpKind::kRename;
    plan.pathPart = "USERS.BAK.qc-new";
    plan.nth = 1;
    plan.kill = true;
    plan.killSignal = sig;
    const RunResult run = RunInChild(dir, kRules, plan);
    EXPECT_TRUE(run.killed) << run.out;
    EXPECT_EQ(run.status, 128 + sig);
    const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
    const OutcomeSeen outcome = ParseOutcome(run.err);
    ASSERT_TRUE(outcome.found) << run.err;
    EXPECT_EQ(outcome.text, "swapped, 2 deleted, 4 kept, then ended by " + name);
    EXPECT_EQ(outcome.status, run.status);
    EXPECT_EQ(ParseSummary(run.err).swap,
              "done: USERS.BBS, LASTREAD.BBS and USERSXI.BBS hold this run's user base");
    EXPECT_EQ(dir.Read("USERS.BBS").size(), 4u * 158) << "the swap was done";
    EXPECT_FALSE(dir.Exists("quillcount.journal"));
  }
}

FaultPlan Fails(OpKind kind, const char* pathPart, int error, long nth = 1) {
  FaultPlan plan;
  plan.kind = kind;
  plan.pathPart = pathPart;
  plan.nth = nth;
  plan.error = error;
  return plan;
}

void RaiseSigtermInTheLoop(const char* point) {
  if (std::string(point) == "in-loop") raise(SIGTERM);
}

// Every way a run ends, as the log shows it: the outcome line names the
// cause the message gives, and its status is the one the parent sees.
TEST(OneVerdict, TheOutcomeLineNamesTheMessagesCauseAndTheStatusTheParentSees) {
  const struct {
    const char* label;
    void (*setup)(const BbsDir& dir, const BbsDir& text);
    std::vector<std::string> words;
    FaultPlan plan;
    TestHook hook;
    bool textDirLocked;
    int status;
    const char* outcome;
    const char* said;  // what the message says of it
  } cases[] = {
      {"the BBS directory read-only", nullptr, kRules,
       Fails(OpKind::kOpen, "USERS.BAK.qc-new", EACCES), nullptr, false, 1,
       "stopped: unable to create USERS.BAK.qc-new",
       "Unable to create USERS.BAK.qc-new: Permission denied"},
      {"no bulletin directory",
       [](const BbsDir& d, const BbsDir&) { d.Write("CONFIG.RA", MakeConfig("nowhere\\")); },
       kRules, FaultPlan(), nullptr, false, 1, "stopped: unable to create nowhere/quills.asc.qc-new",
       "Unable to create nowhere/quills.asc.qc-new: No such file or directory"},
      {"the disk full as the journal is written", nullptr, kRules,
       Fails(OpKind::kWrite, "quillcount.journal", ENOSPC), nullptr, false, 1,
       "stopped: unable to write quillcount.journal",
       "Unable to write quillcount.journal: No space left on device"},
      {"a failed write of USERSXI.BAK", nullptr, kRules, Fails(OpKind::kWrite, "USERSXI.BAK", EIO),
       nullptr, false, 1, "stopped: unable to write USERSXI.BAK",
       "Unable to write USERSXI.BAK: Input/output error"},
      {"a failed read of USERS.BBS", nullptr, kRules, Fails(OpKind::kRead, "USERS.BBS", EIO),
       nullptr, false, 1, "stopped: unable to read USERS.BBS",
       "Unable to read USERS.BBS: Input/output error"},
      {"MAINT.TMP not looked at", nullptr, kRules, Fails(OpKind::kStat, "MAINT.TMP", EIO), nullptr,
       false, 1, "stopped: unable to stat MAINT.TMP", "Unable to stat MAINT.TMP: Input/output error"},
      {"the journal not readable",
       [](const BbsDir& d, const BbsDir&) { d.Write("quillcount.journal", "x"); }, kRules,
       Fails(OpKind::kOpen, "quillcount.journal", EACCES), nullptr, false, 1,
       "stopped: unable to read quillcount.journal",
       "Unable to read quillcount.journal: Permission denied"},
      {"a rename after the commit point", nullptr, kRules,
       Fails(OpKind::kRename, "quills.asc", EIO), nullptr, false, 255,
       "swap cut short: unable to rename quills.asc.qc-new to quills.asc; the next run completes it",
       "Unable to rename quills.asc.qc-new to quills.asc: Input/output error"},
      {"the bulletin directory locked",
       [](const BbsDir& d, const BbsDir& text) { d.Write("CONFIG.RA", MakeConfig(text.path() + "/")); },
       kRules, FaultPlan(), nullptr, true, 1,
       "stopped: the bulletin directory is locked by another process", "The bulletin directory "},
      {"a kept backup that may be the only copy",
       [](const BbsDir& d, const BbsDir&) { d.Write("USERS.BAK.qc-old", d.Read("USERS.BBS")); },
       kRules, FaultPlan(), nullptr, false, 1, "refused: a kept backup may be the only copy",
       "USERS.BAK.qc-old may hold the only copy of a backup file"},
      {"a kept backup that may be the only copy, dry run",
       [](const BbsDir& d, const BbsDir&) { d.Write("USERS.BAK.qc-old", d.Read("USERS.BBS")); },
       {"Kil5", "Log", "--dry-run"}, FaultPlan(), nullptr, false, 1,
       "dry run: refused: a kept backup may be the only copy",
       "A real run would stop here and change nothing."},
      {"SIGTERM in the loop", nullptr, kRules, FaultPlan(), RaiseSigtermInTheLoop, false, 143,
       "interrupted by SIGTERM", "Interrupted by SIGTERM: nothing was changed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir, text;
    MakeBbs(dir);
    if (c.setup) c.setup(dir, text);
    RunResult run;
    if (c.textDirLocked) {
      LockHolder holder(text.path(), 30);
      run = RunInChild(dir, c.words, c.plan, c.hook);
    } else {
      run = RunInChild(dir, c.words, c.plan, c.hook);
    }
    EXPECT_EQ(run.status, c.status) << run.out;
    const OutcomeSeen outcome = ParseOutcome(run.err);
    ASSERT_TRUE(outcome.found) << run.err;
    EXPECT_EQ(outcome.text, c.outcome);
    EXPECT_EQ(outcome.status, run.status) << "the status the parent sees";
    EXPECT_NE(run.out.find(c.said), npos) << run.out;
  }
}

// A journal left by a run as root, which the BBS's user may not read: the
// message says whose it is and how to get past it, and doing so works.
TEST(OneVerdict, AJournalTheUserMayNotReadSaysWhoseItIsAndHowToGoOn) {
  BbsDir dir;
  MakeBbs(dir);
  if (geteuid() != 0) GTEST_SKIP() << "only root can leave a file the BBS's user cannot read";
  ASSERT_EQ(chown(dir.path().c_str(), 1234, 1234), 0);
  for (const std::string& name : dir.List()) {
    ASSERT_EQ(chown(dir.PathOf(name).c_str(), 1234, 1234), 0) << name;
  }
  const std::string whyNot = WhyNoRunAsOtherUser(dir.path());
  if (!whyNot.empty()) GTEST_SKIP() << whyNot;
  dir.Write("quillcount.journal", "left by root\n");
  ASSERT_EQ(chmod(dir.PathOf("quillcount.journal").c_str(), 0600), 0);

  const RunResult run = RunBinaryAsOtherUser(dir.path(), kRules);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("\r\nUnable to read quillcount.journal: Permission denied\r\n"), npos)
      << run.out;
  EXPECT_NE(run.out.find("\r\nquillcount.journal belongs to 0:0 (a run as another user, root say, "
                         "left it).\r\nRun quillcount as that user or as root, or give the "
                         "journal to the BBS's user\r\n(chown 1234:1234 quillcount.journal), and "
                         "run again.\r\n"),
            npos)
      << run.out;
  EXPECT_EQ(ParseOutcome(run.err).text, "stopped: unable to read quillcount.journal");

  ASSERT_EQ(chown(dir.PathOf("quillcount.journal").c_str(), 1234, 1234), 0);
  const RunResult next = RunBinaryAsOtherUser(dir.path(), kRules);
  EXPECT_NE(next.status, 1) << "the journal is read now:\n" << next.out;
  EXPECT_EQ(next.out.find("Permission denied"), npos) << next.out;
}

}  // namespace
}  // namespace test
}  // namespace qc
