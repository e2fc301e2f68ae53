// --restore=NAME as the sysop uses it: a kept generation put live and the
// live one kept in its place, a second --restore=NAME going back to every
// file as it was; refused, nothing changed, for every generation it may not
// put live; --restore=BAK the same as --restore, which takes the .BAK
// generation's record along the same way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "report/set_aside_record.h"
#include "support/bbs_dir.h"
#include "run/run.h"
#include "support/dir_state.h"
#include "support/fault_file_system.h"
#include "support/kept_generations.h"
#include "support/lines.h"
#include "userbase/generations.h"

namespace qc {
namespace test {
namespace {

const std::string::size_type npos = std::string::npos;
const char* const kFiles[] = {"USERS", "LASTREAD", "USERSXI"};

void Shell(const BbsDir& dir, const std::string& command) {
  const RunResult done = RunProgram({"sh", "-c", "cd '" + dir.path() + "' && " + command});
  ASSERT_EQ(done.status, 0) << command << "\n" << done.err;
}

TEST(RestoreKept, TheOldestAndBackAgainLeavesEveryFileAsItWas) {
  BbsDir dir;
  CopyTree(SharedKeptLayout().dir.path(), dir.path());
  const std::string oldest = SharedKeptLayout().names[0];
  const std::string record = KeptPath(oldest, kNightRecordName);
  const DirState before = StateOf(dir.path());
  const DirState roundTrip = RoundTripState(dir.path(), record);

  const RunResult there = RunBinary(dir, {"--restore=" + oldest});
  ASSERT_EQ(there.status, 0) << there.out;
  EXPECT_NE(there.out.find("\r\nGeneration " + oldest + " is live: "), npos) << there.out;
  EXPECT_NE(there.err.find("quillcount: restored generation " + oldest + ", the one it replaced kept as " +
                           oldest + " (status 0)"),
            npos)
      << there.err;
  const DirState after = StateOf(dir.path());
  for (const char* file : kFiles) {
    const std::string live = std::string(file) + ".BBS", kept = KeptPath(oldest, std::string(file) + ".BAK");
    // Moved, not copied: each file keeps its inode, bytes and time.
    EXPECT_EQ(after.at(live), before.at(kept)) << live;
    EXPECT_EQ(after.at(kept), before.at(live)) << kept;
  }
  // The record tells of the files now kept, and quotes the one it replaced.
  std::string quoted;
  ASSERT_TRUE(QuotedRecord(after.at(record).bytes, quoted)) << after.at(record).bytes;
  EXPECT_EQ(quoted, before.at(record).bytes);
  EXPECT_TRUE(KeptGenerationIsOurs(dir, oldest));
  const RunResult listed = RunBinary(dir, {"--generations"});
  ASSERT_EQ(listed.status, 0);
  const std::vector<std::string> lines = LfLines(listed.out);
  ASSERT_EQ(lines.size(), 3u) << listed.out;
  for (const std::string& line : lines) EXPECT_EQ(line.substr(line.size() - 6), " whole") << line;
  // Nothing but the exchanged names and the record changed.
  for (const auto& entry : before) {
    const std::string& name = entry.first;
    if (name.rfind(KeptPath(oldest), 0) == 0 || name.find(".BBS") != npos || S_ISDIR(entry.second.mode)) continue;
    EXPECT_EQ(after.at(name), entry.second) << name;
  }
  EXPECT_EQ(after.size(), before.size());

  const RunResult back = RunBinary(dir, {"--restore=" + oldest, "--quiet"});
  ASSERT_EQ(back.status, 0) << back.out;
  ExpectSameState(roundTrip, RoundTripState(dir.path(), record));
}

// A night between the two restores: the generation it read goes on; the
// record then put in the kept directory tells of the files that night made
// and quotes the record before it, so no night's list of deleted users is
// lost, and the kept generation is whole each time.
TEST(RestoreKept, AfterANightInBetweenNoRecordIsLost) {
  BbsDir dir;
  CopyTree(SharedKeptLayout().dir.path(), dir.path());
  const std::string oldest = SharedKeptLayout().names[0];
  const std::string first = dir.Read(KeptPath(oldest, kNightRecordName));
  ASSERT_EQ(RunBinary(dir, {"--restore=" + oldest}).status, 0);
  const std::string second = dir.Read(KeptPath(oldest, kNightRecordName));
  ASSERT_EQ(RunBinary(dir, kKeepingRules).status, 0);
  const std::string livedOn = dir.Read("USERS.BBS");
  const RunResult again = RunBinary(dir, {"--restore=" + oldest});
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(KeptGenerationIsOurs(dir, oldest));
  EXPECT_EQ(dir.Read(KeptPath(oldest, "USERS.BAK")), livedOn);
  std::string quoted, quotedTwice;
  ASSERT_TRUE(QuotedRecord(dir.Read(KeptPath(oldest, kNightRecordName)), quoted));
  EXPECT_EQ(quoted, second);
  ASSERT_TRUE(QuotedRecord(quoted, quotedTwice));
  EXPECT_EQ(quotedTwice, first);
}

TEST(RestoreKept, RefusedWithNothingChangedUnlessAWholeGenerationOfOurs) {
  const std::string g = SharedKeptLayout().names[0];
  const std::string dirOf = KeptPath(g);
  const struct {
    const char* what;
    std::string setUp;  // shell words in the BBS directory
    std::vector<std::string> words;
    int status;
    std::string message;  // a part of standard output
    std::string outcome;
  } cases[] = {
      {"no such generation", "true", {"--restore=20200101"}, 1,
       "QCKEPT/20200101 is missing: no generation of that name is kept",
       "restore refused: QCKEPT/20200101 is missing"},
      {"no kept generations at all", "rm -r QCKEPT", {"--restore=" + g}, 1, dirOf + " is missing",
       "restore refused: " + dirOf + " is missing"},
      {"a file changed by hand", "touch -d 2001-01-01 " + dirOf + "/LASTREAD.BAK", {"--restore=" + g}, 1,
       "Generation " + g + " is not whole: LASTREAD.BAK changed since its night.",
       "restore refused: generation " + g + " is not whole"},
      {"a record not ours", "printf 'notes\\n' > " + dirOf + "/QCNIGHT.TXT", {"--restore=" + g}, 1,
       "is not whole: no QCNIGHT.TXT of this program's", "restore refused: generation " + g + " is not whole"},
      {"a file missing", "rm " + dirOf + "/USERSXI.BAK", {"--restore=" + g}, 1,
       "is not whole: USERSXI.BAK missing or not a regular file", "is not whole"},
      {"another name inside", "echo note > " + dirOf + "/NOTES.TXT", {"--restore=" + g}, 1,
       dirOf + " holds other names too: NOTES.TXT.\r\n",
       "restore refused: " + dirOf + " is not a generation as this program kept it"},
      {"a link in its place", "mv " + dirOf + " elsewhere && ln -s ../elsewhere " + dirOf, {"--restore=" + g}, 1,
       dirOf + " is not a directory (a link, or a file in its place)", "is not a generation as this program kept it"},
      {"a file in its place", "rm -r " + dirOf + " && echo x > " + dirOf, {"--restore=" + g}, 1,
       dirOf + " is not a directory", "is not a generation as this program kept it"},
      {"a link for the kept directory", "mv QCKEPT elsewhere && ln -s elsewhere QCKEPT", {"--restore=" + g}, 1,
       "QCKEPT is not a directory (a link, or a file in its place): no generation\r\nis put live through it.",
       "stopped: QCKEPT is not a directory"},
      {"the live base cut short", "truncate -s -1 USERSXI.BBS", {"--restore=" + g}, 1,
       "must hold the same number of whole records:\r\n  live:   USERS.BBS 17, LASTREAD.BBS 17, USERSXI.BBS 16 and "
       "252 bytes\r\n  backup: " + dirOf + "/USERS.BAK 21",
       "restore refused: a generation's files hold different numbers of records"},
      {"a live file missing", "rm LASTREAD.BBS", {"--restore=" + g}, 1,
       "LASTREAD.BBS is missing: --restore needs both generations whole.", "restore refused: LASTREAD.BBS is missing"},
      {"MAINT.TMP", "echo x > MAINT.TMP", {"--restore=" + g}, 255, "MAINT.TMP is present", "refused: MAINT.TMP"},
      {"an option word beside it", "true", {"--restore=" + g, "Kil5"}, 2,
       "\r\n--restore=" + g + " and Kil5 do not go together",
       "refused: the command line (--restore=" + g + " with Kil5)"},
      {"two generations named", "true", {"--restore", "--restore=" + g}, 2,
       "\r\n--restore and --restore=" + g + " do not go together",
       "refused: the command line (--restore with --restore=" + g + ")"},
      {"two generations named, the kept one first", "true", {"--restore=" + g, "--restore"}, 2,
       "\r\n--restore=" + g + " and --restore do not go together",
       "refused: the command line (--restore=" + g + " with --restore)"},
      {"a path for a name", "true", {"--restore=" + dirOf}, 2, "Bad value in --restore=" + dirOf,
       "refused: the command line (--restore=" + dirOf + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BbsDir dir;
    CopyTree(SharedKeptLayout().dir.path(), dir.path());
    Shell(dir, c.setUp);
    const DirState before = StateOf(dir.path());
    const RunResult run = RunBinary(dir, c.words);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find(c.message), npos) << run.out;
    if (c.status == 1) {
      EXPECT_NE(run.out.find("Nothing was restored: every name is as it was."), npos) << run.out;
    }
    EXPECT_NE(run.err.find(c.outcome + " (status " + std::to_string(c.status) + ")"), npos) << run.err;
    ExpectSameState(before, StateOf(dir.path()));
  }
}

// The BBS writes to a live file after the restore made the record of the
// live files and before the exchange: nothing is moved, the write is kept,
// and the staged record goes.
TEST(RestoreKept, ALiveFileWrittenWhileTheRecordIsMadeIsNotMoved) {
  BbsDir dir;
  CopyTree(SharedKeptLayout().dir.path(), dir.path());
  const std::string g = SharedKeptLayout().names[0];
  std::string written = dir.Read("USERS.BBS");
  written[10] = static_cast<char>(written[10] ^ 1);
  const DirState before = StateOf(dir.path());
  const std::vector<std::string> words = {"--restore=" + g};
  const std::string users = dir.PathOf("USERS.BBS");
  const RunResult run = RunInChild(dir, [&](FaultFileSystem& fs) {
    fs.OnOperation([&](const Operation& op) {
      if (op.after && op.kind == OpKind::kOpen && op.path == "QCNIGHT.TXT.qc-new") {
        const int fd = open(users.c_str(), O_WRONLY);
        if (fd >= 0 && pwrite(fd, written.data(), written.size(), 0) == static_cast<ssize_t>(written.size())) close(fd);
      }
    });
    return RunQuillcount(words, fs);
  });
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("USERS.BBS changed while the run worked: the BBS wrote to its user base."), npos)
      << run.out;
  EXPECT_NE(run.err.find("stopped: the BBS wrote to its user base during the run (status 1)"), npos) << run.err;
  EXPECT_EQ(dir.Read("USERS.BBS"), written);
  DirState after = StateOf(dir.path());
  ASSERT_TRUE(after.count("USERS.BBS"));
  after["USERS.BBS"] = before.at("USERS.BBS");  // the BBS's write, and only it
  ExpectSameState(before, after);
}

// BAK names the .BAK generation, as --generations lists it: the same run
// as --restore, byte for byte (the record's time of the run aside).
TEST(RestoreKept, BakIsTheBackupGenerationAsPlainRestore) {
  BbsDir plain, named;
  CopyTree(SharedKeptLayout().dir.path(), plain.path());
  CopyTree(SharedKeptLayout().dir.path(), named.path());
  const RunResult a = RunBinary(plain, {"--restore"});
  const RunResult b = RunBinary(named, {"--restore=BAK"});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(b.out.find("A second --restore swaps them back."), npos) << b.out;
  DirState stateA = StateOf(plain.path()), stateB = StateOf(named.path());
  for (DirState* state : {&stateA, &stateB}) {
    for (auto& entry : *state) entry.second.inode = 0, entry.second.mtimeSec = entry.second.mtimeNsec = 0;
    std::string& record = (*state)[kNightRecordName].bytes;
    EXPECT_TRUE(QuotedRecord(record, record)) << record;
  }
  ExpectSameState(stateA, stateB);
  EXPECT_EQ(named.Read("USERS.BBS"), SharedKeptLayout().dir.Read("USERS.BAK"));
}

// Plain --restore with the .BAK generation's record beside it: the record
// goes with the generation it tells of, so the .BAK generation stays whole
// and a second --restore gives back every file, records included.
TEST(RestoreBackup, ThereAndBackAgainTheRecordGoesWithItsGeneration) {
  BbsDir dir;
  CopyTree(SharedKeptLayout().dir.path(), dir.path());
  const DirState before = StateOf(dir.path());
  const DirState roundTrip = RoundTripState(dir.path(), kNightRecordName);
  ASSERT_EQ(RunBinary(dir, {"--restore"}).status, 0);
  const DirState after = StateOf(dir.path());
  for (const char* file : kFiles) {
    const std::string live = std::string(file) + ".BBS", backup = std::string(file) + ".BAK";
    EXPECT_EQ(after.at(live), before.at(backup)) << live;
    EXPECT_EQ(after.at(backup), before.at(live)) << backup;
  }
  std::string quoted;
  ASSERT_TRUE(QuotedRecord(after.at(kNightRecordName).bytes, quoted)) << after.at(kNightRecordName).bytes;
  EXPECT_EQ(quoted, before.at(kNightRecordName).bytes);
  const RunResult listed = RunBinary(dir, {"--generations"});
  ASSERT_EQ(listed.status, 0);
  const std::vector<std::string> lines = LfLines(listed.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("BAK ", 0), 0u) << listed.out;
  EXPECT_EQ(lines[0].substr(lines[0].size() - 6), " whole") << listed.out;

  const RunResult back = RunBinary(dir, {"--restore", "--quiet"});
  ASSERT_EQ(back.status, 0) << back.out;
  ExpectSameState(roundTrip, RoundTripState(dir.path(), kNightRecordName));
}

// Without a record of this program's beside it (a base from before the
// record, or a file of that name someone else wrote) the files alone are
// exchanged, and the run says the same words as with one.
TEST(RestoreBackup, WithoutItsRecordTheFilesAloneWithTheSameWords) {
  BbsDir withRecord;
  CopyTree(SharedKeptLayout().dir.path(), withRecord.path());
  const RunResult said = RunBinary(withRecord, {"--restore"});
  ASSERT_EQ(said.status, 0) << said.out;
  for (const char* setUp : {"rm QCNIGHT.TXT", "printf 'notes\\n' > QCNIGHT.TXT"}) {
    SCOPED_TRACE(setUp);
    BbsDir dir;
    CopyTree(SharedKeptLayout().dir.path(), dir.path());
    Shell(dir, setUp);
    const DirState before = StateOf(dir.path());
    const RunResult run = RunBinary(dir, {"--restore"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, said.out);
    // The outcome line's time of day aside: the two runs may straddle a second.
    const auto untimed = [](const std::string& text) {
      static const std::regex kTime("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
      return std::regex_replace(text, kTime, "YYYY-MM-DD HH:MM:SS");
    };
    EXPECT_EQ(untimed(run.err), untimed(said.err));
    DirState after = StateOf(dir.path());
    for (const char* file : kFiles) {
      const std::string live = std::string(file) + ".BBS", backup = std::string(file) + ".BAK";
      EXPECT_EQ(after.at(live), before.at(backup)) << live;
      std::swap(after.at(live), after.at(backup));
    }
    // Nothing else changed: no record made, none replaced.
    EXPECT_EQ(after.size(), before.size());
    for (const auto& entry : before) {
      if (S_ISDIR(entry.second.mode)) continue;
      EXPECT_EQ(after.at(entry.first), entry.second) << entry.first;
    }
  }
}

// The name the keeping night `run` kept the .BAK generation under, with
// what it said of it.
std::string KeptTonight(const RunResult& run, std::string& said) {
  const std::string as = "the previous .BAK generation as " + std::string(kKeptGenerationsDir) + "/";
  const size_t at = run.err.find(as);
  if (at == npos) return "";
  said = run.err.substr(at, run.err.find('\n', at) - at);
  const std::string rest = run.err.substr(at + as.size());
  return rest.substr(0, rest.find_first_of(",\n"));
}

// A keeping night after --restore keeps the .BAK generation as this
// program's: whole, put live by --restore=NAME, and counted and pruned as
// any other; the generations it keeps in its place are pruned first (their
// nights are older than the restore's record).
TEST(RestoreBackup, AKeepingNightAfterItKeepsTheBakGenerationAsOurs) {
  BbsDir dir;
  CopyTree(SharedKeptLayout().dir.path(), dir.path());
  ASSERT_EQ(RunBinary(dir, {"--restore"}).status, 0);
  const RunResult night = RunBinary(dir, With(kKeepingRules, {"--keep=2"}));
  ASSERT_EQ(night.status, 0) << night.out;
  std::string said;
  const std::string kept = KeptTonight(night, said);
  ASSERT_FALSE(kept.empty()) << night.err;
  EXPECT_EQ(said.find("none of this program's"), npos) << said;
  EXPECT_TRUE(KeptGenerationIsOurs(dir, kept));
  for (const std::string& old : SharedKeptLayout().names) {
    EXPECT_NE(night.err.find("removed      " + KeptPath(old) + ", beyond --keep=2\n"), npos) << night.err;
  }
  const RunResult later = RunBinary(dir, With(kKeepingRules, {"--keep=2"}));
  ASSERT_EQ(later.status, 0) << later.out;
  EXPECT_NE(later.err.find("removed      " + KeptPath(kept) + ", beyond --keep=2\n"), npos) << later.err;
}

}  // namespace
}  // namespace test
}  // namespace qc
