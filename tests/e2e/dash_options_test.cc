// The product's own dash options, end to end on the sample BBS: --dry-run
// changes no file and tells what a real run then does, --max-delete stops a
// run that would delete too many users.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/cp437.h"
#include "support/bbs_dir.h"
#include "support/dir_state.h"
#include "support/sample_bbs.h"
#include "support/summary.h"

namespace qc {
namespace test {
namespace {

// ------------------------------------------------------ dry-run console

const std::string kUserPrefix = "  > User : ";

// The usual console line of a user: up to the end of the ratio's number.
std::string UsualLinePart(const std::string& line) {
  // The label is searched for with its leading separator. A line without it gives an empty string,
  // which ParseDryRun reports as a failure for a kept user.
  const std::string ratio = " - Ratio : ";
  size_t at = line.find(ratio);
  if (at == std::string::npos) return std::string();
  size_t end = at + ratio.size();
  while (end < line.size() && line[end] == ' ') ++end;
  // A sign and a decimal point belong to the number. The space after the number ends the scan, so
  // the dash of a following " - unchanged" is not swallowed: " - Ratio :  1.50 - unchanged" is cut
  // right after 1.50.
  while (end < line.size() && std::string("-0123456789.").find(line[end]) != std::string::npos) {
    ++end;
  }
  return line.substr(0, end);
}

// What one user line of a dry run's console says. A line is of one kind: deleted, with one or both
// reasons; untouchable, with nothing but the name; or kept, with usualLine and either
// saysUnchanged or a level or flag change.
struct DryVerdict {
  std::string name;  // UTF-8, as shown
  bool deleted = false;
  bool forLevel = false;
  bool forIdle = false;
  bool untouchable = false;
  std::string usualLine;  // kept users
  bool levelChange = false;
  // Meaningful only while levelChange is set, as the flag arrays below are only while flagChange
  // is.
  int levelFrom = 0, levelTo = 0;
  bool flagChange = false;
  unsigned flagsFrom[4] = {0, 0, 0, 0}, flagsTo[4] = {0, 0, 0, 0};
  bool saysUnchanged = false;
};

// A dry run's standard error taken apart. The verdicts stand in console order, and the comparison
// with a real run relies on that being the order of USERS.BBS, since it pairs the two by index.
struct DryReport {
  std::vector<DryVerdict> verdicts;
  std::map<std::string, long> summary;
  // Empty when no line after the summary begins with --max-delete=, which is how a test sees that
  // no guard was given.
  std::string guardLine;
  bool sawSummaryHead = false;
};

// Takes off the spaces that pad a name to its column. Only spaces go, and a text of nothing else
// becomes empty.
std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Gives at least one part: an empty text yields one empty string, and a separator at the very
// start yields an empty first part, which ParseDryRun checks for. The separator must not be empty,
// or the search would never move on.
std::vector<std::string> SplitOn(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + separator.size();
  }
  return parts;
}

// Reads the summary first, then takes the user lines from the text before it. Whatever it cannot
// understand is a test failure, but not a fatal one, so the parse goes on and the remaining lines
// are still judged.
DryReport ParseDryRun(const std::string& err) {
  DryReport report;
  const Summary summary = ParseSummary(err);
  report.sawSummaryHead =
      summary.found && summary.head == "Dry run: no file was written, nothing was swapped.";
  report.summary = summary.counts;
  for (const std::string& line : summary.after) {
    if (line.rfind("--max-delete=", 0) == 0) report.guardLine = line;
  }
  // The console part ends where the summary starts. Without a summary the whole text is read as
  // console lines, so a run that broke off still has its lines checked.
  for (const std::string& line : ConsoleLines(err.substr(0, summary.found ? summary.start : err.size()))) {
    if (line.empty()) continue;
    if (line.rfind(kUserPrefix, 0) != 0) {
      ADD_FAILURE() << "console line not understood: " << line;
      continue;
    }
    DryVerdict v;
    const std::string body = line.substr(kUserPrefix.size());
    size_t kept = body.find(" - Niveau : ");
    size_t deleted = body.find(" - deleted: ");
    size_t untouchable = body.find(" - untouchable, kept as it is");
    // Each marker is searched for over the whole body, so finding one is not enough: it must also
    // stand before the kept marker, if there is one, to decide the verdict.
    if (deleted != std::string::npos && (kept == std::string::npos || deleted < kept)) {
      v.deleted = true;
      v.name = TrimRight(body.substr(0, deleted));
      // The 12 is the length of " - deleted: ". A user who fails both rules has the reasons joined
      // by " and ", and the split then sets both flags.
      for (const std::string& reason : SplitOn(body.substr(deleted + 12), " and ")) {
        if (reason == "security level too low") {
          v.forLevel = true;
        } else if (reason == "too many days since last call") {
          v.forIdle = true;
        } else {
          ADD_FAILURE() << "reason not understood: " << reason;
        }
      }
    } else if (untouchable != std::string::npos &&
               (kept == std::string::npos || untouchable < kept)) {
      v.untouchable = true;
      v.name = TrimRight(body.substr(0, untouchable));
      // The 29 is the marker's own length, so this holds that nothing follows it on the line.
      EXPECT_EQ(untouchable + 29, body.size()) << line;
    } else if (kept != std::string::npos) {
      v.name = TrimRight(body.substr(0, kept));
      v.usualLine = UsualLinePart(line);
      EXPECT_FALSE(v.usualLine.empty()) << line;
      const std::string rest = line.substr(v.usualLine.size());
      std::vector<std::string> parts = SplitOn(rest, " - ");
      // The rest begins with " - " when the ratio's number is followed directly by a change, which
      // makes the first part empty. Anything else there is text between the number and the first
      // separator.
      EXPECT_EQ(parts.front(), "") << line;
      for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == "unchanged") {
          v.saysUnchanged = true;
        } else if (sscanf(part.c_str(), "level %d -> %d", &v.levelFrom, &v.levelTo) == 2) {
          // Counts as a change only when both numbers were read: "level 5 -> 10" gives 5 and 10.
          v.levelChange = true;
        } else if (sscanf(part.c_str(), "flags %2x %2x %2x %2x -> %2x %2x %2x %2x",
                          &v.flagsFrom[0], &v.flagsFrom[1], &v.flagsFrom[2], &v.flagsFrom[3],
                          &v.flagsTo[0], &v.flagsTo[1], &v.flagsTo[2], &v.flagsTo[3]) == 8) {
          // Eight hexadecimal bytes, the four old flag sets and then the four new ones. All eight
          // must be read, even if only one set differs.
          v.flagChange = true;
        } else {
          ADD_FAILURE() << "change not understood: " << part << " in " << line;
        }
      }
      // Exactly one of the two must hold: a line that says neither, or says "unchanged" beside a
      // change, fails.
      EXPECT_NE(v.saysUnchanged, v.levelChange || v.flagChange) << line;
    } else {
      ADD_FAILURE() << "verdict not understood: " << line;
      continue;
    }
    // A line that was not understood never gets here, so the list comes out shorter than the user
    // base, and the size check in the comparison with a real run catches it.
    report.verdicts.push_back(v);
  }
  return report;
}

// ------------------------------------------------------ user records

struct Record {
  // The raw record. The accessors below use fixed offsets of a 158-byte USERS.BBS record and do
  // not check the length; for LASTREAD.BBS and USERSXI.BBS records only these bytes are compared.
  std::string bytes;
  std::string Name() const {
    // The name is stored with its length in the first byte. The cast keeps a length byte of 128 or
    // more from turning negative and then into a huge size, and the cap below keeps the name
    // within its 35 bytes.
    size_t length = static_cast<unsigned char>(bytes[0]);
    if (length > 35) length = 35;
    return bytes.substr(1, length);
  }
  int Level() const {
    // Low byte first: 0x2C 0x01 is 44 + 256 = 300. The casts to unsigned char stop a low byte of
    // 128 or more from spilling its sign into the high one, and int16_t brings negative levels
    // back, 0xFF 0xFF being -1.
    return static_cast<int16_t>(static_cast<unsigned char>(bytes[132]) |
                                static_cast<unsigned char>(bytes[133]) << 8);
  }
  // The set runs from 0 to 3, for bytes 120 to 123.
  unsigned Flag(int set) const { return static_cast<unsigned char>(bytes[120 + set]); }
  // Every byte except the level and the four flag bytes.
  std::string Rest() const {
    // Each replacement is as long as what it covers, so every other byte keeps its offset and two
    // records compare equal when they differ only in level and flags.
    std::string rest = bytes;
    rest.replace(132, 2, "--");
    rest.replace(120, 4, "----");
    return rest;
  }
};

// Cuts a file into whole records and leaves out a shorter tail, so callers compare counts as well
// as contents. The size must not be zero, or the loop would not advance.
std::vector<Record> Records(const std::string& bytes, size_t size) {
  std::vector<Record> records;
  for (size_t at = 0; at + size <= bytes.size(); at += size) {
    records.push_back({bytes.substr(at, size)});
  }
  return records;
}

// Pads but never cuts: a text already longer than the width comes back whole.
std::string Padded(const std::string& text, size_t width) {
  std::string out = text;
  while (out.size() < width) out += ' ';
  return out;
}

// ------------------------------------------------------ tests

TEST(DashOptions, DryRunChangesNoFileEvenWithLogAndBackupsPresent) {
  BbsDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeSampleAfterARun(dir));
  const DirState before = StateOf(dir.path());

  // These rules delete four users of the fresh sample, which would trip a guard of 1. This base
  // has already been through a run, and the status 0 expected below means the guard is not
  // exceeded here.
  RunResult dry = RunBinary(dir, With(kSampleRules, {"Log", "--dry-run", "--max-delete=1"}));
  EXPECT_EQ(dry.status, 0) << dry.out;
  EXPECT_EQ(dry.out, kBanner) << "a dry run has no closing text and no swap message";
  EXPECT_NE(dry.err.find(": no file was written, nothing was swapped."), std::string::npos) << dry.err;
  ExpectSameState(before, StateOf(dir.path()));
}

TEST(DashOptions, DryRunSaysWhenMaintTmpWouldStopTheRunAndEndsAsItWould) {
  BbsDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeSample(dir));
  // Run once without MAINT.TMP, so that the message looked for later is known to come from the
  // file and not to be there in every dry run.
  RunResult clean = RunBinary(dir, With(kSampleRules, {"--dry-run"}));
  EXPECT_EQ(clean.err.find("MAINT.TMP"), std::string::npos) << clean.err;
  dir.Write("MAINT.TMP", "left over");
  // Taken after MAINT.TMP is written, so the dry run must leave that file alone too.
  const DirState before = StateOf(dir.path());
  RunResult dry = RunBinary(dir, With(kSampleRules, {"--dry-run"}));
  EXPECT_EQ(dry.status, 255) << "the status the real run would have";
  EXPECT_NE(dry.err.find("MAINT.TMP is present: a real run would open nothing and end with "
                         "status 255"),
            std::string::npos)
      << dry.err;
  EXPECT_NE(dry.out.find("\r\nMAINT.TMP is present: a real run would open nothing"),
            std::string::npos)
      << dry.out;
  EXPECT_NE(dry.out.find("The user base is under these names now:"), std::string::npos) << dry.out;
  ExpectSameState(before, StateOf(dir.path()));
}

TEST(DashOptions, DryRunVerdictsAndSummaryAgreeWithARealRun) {
  BbsDir sample, dryDir, realDir;
  ASSERT_NO_FATAL_FAILURE(MakeSample(sample));
  // Dry and real run each get a copy, and the sample itself stays as it was, to be the old side of
  // the comparison.
  CopyFiles(sample, dryDir);
  CopyFiles(sample, realDir);
  const std::vector<Record> original = Records(sample.Read("USERS.BBS"), 158);
  const std::vector<Record> originalLastRead = Records(sample.Read("LASTREAD.BBS"), 400);
  const std::vector<Record> originalExt = Records(sample.Read("USERSXI.BBS"), 253);
  ASSERT_EQ(original.size(), 21u);

  RunResult dry = RunBinary(dryDir, With(kSampleRules, {"--dry-run"}));
  ASSERT_EQ(dry.status, 0) << dry.out;
  // Only the real run is given Log: RATIO.LOG then names each deleted user's reasons, against
  // which the dry run's are checked.
  RunResult real = RunBinary(realDir, With(kSampleRules, {"Log"}));
  ASSERT_EQ(real.status, 0) << real.out;

  const DryReport report = ParseDryRun(dry.err);
  ASSERT_TRUE(report.sawSummaryHead) << dry.err;
  // Fatal, because the walk below takes the verdict of a user by the user's index in the old base.
  ASSERT_EQ(report.verdicts.size(), original.size()) << dry.err;

  // What the sample BBS is made to show under these rules.
  std::vector<std::string> deletedNames, untouchableNames;
  for (const DryVerdict& v : report.verdicts) {
    if (v.deleted) deletedNames.push_back(v.name);
    if (v.untouchable) untouchableNames.push_back(v.name);
  }
  EXPECT_EQ(deletedNames, (std::vector<std::string>{"Old Timer Who Never Comes Back",
                                                    "New Caller", "Twit", "Tomasz Wójcik"}));
  EXPECT_EQ(untouchableNames, (std::vector<std::string>{"Sysop", "Co-Sysop"}));

  // Walk the old and the new user base side by side.
  const std::vector<Record> rewritten = Records(realDir.Read("USERS.BBS"), 158);
  const std::vector<Record> lastRead = Records(realDir.Read("LASTREAD.BBS"), 400);
  const std::vector<Record> usersExt = Records(realDir.Read("USERSXI.BBS"), 253);
  const std::string log = realDir.Read("RATIO.LOG");
  const std::string bulletin = realDir.Read("quills.asc");
  std::vector<std::string> dryUsualLines;
  long forLevel = 0, forIdle = 0, untouchable = 0, levelChanges = 0, flagChanges = 0, listed = 0;
  // Index into the new files, while i runs over the old ones. It moves on only for a kept user, so
  // with 4 of 21 deleted it ends at 17.
  size_t next = 0;
  for (size_t i = 0; i < original.size(); ++i) {
    const DryVerdict& v = report.verdicts[i];
    const Record& old = original[i];
    SCOPED_TRACE(v.name);
    EXPECT_EQ(v.name, Cp437ToUtf8(old.Name()));
    // The log pads names to 26 columns, and a longer one, such as the 30 characters of "Old Timer
    // Who Never Comes Back", is looked for uncut. The name stays in the record's own bytes here,
    // not in UTF-8. Both checks below work in both directions: a kept user must have neither line
    // in the log.
    const std::string logName = Padded(old.Name(), 26);
    EXPECT_EQ(v.forLevel, log.find(logName + " > Security Level too low - Deleted") !=
                              std::string::npos);
    EXPECT_EQ(v.forIdle, log.find(logName + " > Too many days since last call - Deleted") !=
                             std::string::npos);
    if (v.deleted) {
      // A user deleted for both reasons adds to both counts, so their sum may exceed the number
      // deleted, which is taken from the record counts instead.
      forLevel += v.forLevel;
      forIdle += v.forIdle;
      continue;  // left out of the new files: the walk below keeps step without it
    }
    ASSERT_LT(next, rewritten.size()) << "a kept user is missing from the new USERS.BBS";
    const Record& now = rewritten[next];
    EXPECT_EQ(now.Name(), old.Name());
    EXPECT_EQ(now.Rest(), old.Rest()) << "only the level and the flags may change";
    // These records are tied to a user by position alone. Comparing the new position with the old
    // one shows that all three files dropped the same users: after one deletion, old record 5 must
    // be new record 4.
    EXPECT_EQ(lastRead[next].bytes, originalLastRead[i].bytes);
    EXPECT_EQ(usersExt[next].bytes, originalExt[i].bytes);
    ++next;

    if (v.untouchable) {
      ++untouchable;
      // Stricter than the check above: level and flags must be unchanged as well. Such a user adds
      // no usual console line and no changes to the counts.
      EXPECT_EQ(now.bytes, old.bytes);
      continue;
    }
    dryUsualLines.push_back(v.usualLine);
    if (v.levelChange) {
      EXPECT_EQ(v.levelFrom, old.Level());
      EXPECT_EQ(v.levelTo, now.Level());
      // A level that stays the same must not be reported as a change.
      EXPECT_NE(v.levelFrom, v.levelTo);
    } else {
      EXPECT_EQ(now.Level(), old.Level());
    }
    if (v.flagChange) {
      for (int set = 0; set < 4; ++set) {
        EXPECT_EQ(v.flagsFrom[set], old.Flag(set)) << "set " << set;
        EXPECT_EQ(v.flagsTo[set], now.Flag(set)) << "set " << set;
      }
    } else {
      EXPECT_EQ(now.bytes.substr(120, 4), old.bytes.substr(120, 4));
    }
    // The counts come from the files the real run wrote, not from the dry run's lines, so the
    // summary is measured against an independent result.
    levelChanges += now.Level() != old.Level();
    flagChanges += now.bytes.substr(120, 4) != old.bytes.substr(120, 4);
    // A row is matched from its line break and left bar to the bar after the 31-column name, so a
    // short name is not found inside a longer one.
    listed += bulletin.find("\r\n\xB3 " + Padded(old.Name(), 31) + "\xB3") != std::string::npos;
  }
  EXPECT_EQ(next, rewritten.size()) << "the new USERS.BBS holds users the dry run deleted";
  EXPECT_EQ(lastRead.size(), rewritten.size());
  EXPECT_EQ(usersExt.size(), rewritten.size());

  // Each kept user's usual console line is the one the real run shows.
  std::vector<std::string> realUsualLines;
  for (const std::string& line : ConsoleLines(real.err)) {
    if (line.rfind(kUserPrefix, 0) == 0) realUsualLines.push_back(UsualLinePart(line));
  }
  // Order counts too. Deleted and untouchable users add nothing to the dry list, so a user line
  // for one of them in the real run would make the lists differ.
  EXPECT_EQ(dryUsualLines, realUsualLines);

  // The summary counts what the real run did.
  const std::map<std::string, long> expected = {
      {"users read", static_cast<long>(original.size())},
      {"deleted for level", forLevel},
      {"deleted for idle days", forIdle},
      {"deleted in all", static_cast<long>(original.size() - rewritten.size())},
      {"users kept", static_cast<long>(rewritten.size())},
      {"untouchable", untouchable},
      {"level changes", levelChanges},
      {"flag changes", flagChanges},
      {"listed in the bulletins", listed},
  };
  // The maps are compared whole: a missing or an additional label fails just as a wrong number
  // does.
  EXPECT_EQ(report.summary, expected) << dry.err;
  EXPECT_EQ(listed, static_cast<long>(CountOf(bulletin, "\r\n\xB3 ")) - 3)
      << "every bulletin row but the title, the scale and the footer is a listed user's";
  // The sample must show at least one change of each kind, or the checks on changes above would
  // pass without having tested anything.
  EXPECT_GT(levelChanges, 0);
  EXPECT_GT(flagChanges, 0);
  EXPECT_EQ(report.guardLine, "") << "no guard line without --max-delete";
}

TEST(DashOptions, DryRunStopsOnAMissingInputABulletinDirectoryNotThereOrAnInconsistentBase) {
  struct Case {
    const char* label;
    // A plain function pointer, so the lambdas in the table cannot capture and work only on the
    // directory handed to them.
    void (*spoil)(const BbsDir&);
    int status;
    const char* message;  // on standard output, after the banner
  };
  const Case cases[] = {
      {"no CONFIG.RA", [](const BbsDir& d) { d.Remove("CONFIG.RA"); }, 1,
       "\r\nUnable to open  CONFIG.RA"},
      {"text path to nowhere", [](const BbsDir& d) { d.Write("CONFIG.RA", MakeConfig("C:\\NO\\")); },
       1, "\r\nUnable to open  QUILLS.ASC"},
      {"no USERS.BBS", [](const BbsDir& d) { d.Remove("USERS.BBS"); }, 1,
       "\r\nUnable to open  USERS.BBS"},
      {"no USERSXI.BBS", [](const BbsDir& d) { d.Remove("USERSXI.BBS"); }, 1,
       "\r\nUnable to open  USERSXI.BBS"},
      {"short LASTREAD.BBS",
       [](const BbsDir& d) {
         // One 400-byte record is cut off the end, which leaves 20 whole records against the 21
         // users.
         std::string bytes = d.Read("LASTREAD.BBS");
         d.Write("LASTREAD.BBS", bytes.substr(0, bytes.size() - 400));
       },
       1, "\r\nThe user base is inconsistent: USERS.BBS holds 21 whole records,\r\nLASTREAD.BBS 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeSample(dir));
    // Spoiled before the state is taken, so the comparison at the end sees only what the dry run
    // itself did.
    c.spoil(dir);
    AgeFiles(dir.path());
    const DirState before = StateOf(dir.path());
    RunResult dry = RunBinary(dir, With(kSampleRules, {"Log", "--dry-run"}));
    EXPECT_EQ(dry.status, c.status) << dry.out;
    EXPECT_EQ(dry.out.substr(0, kBanner.size()), kBanner);
    EXPECT_EQ(dry.out.substr(kBanner.size(), std::string(c.message).size()), c.message)
        << dry.out;
    EXPECT_EQ(dry.err.find("Dry run:"), std::string::npos) << "no summary after a stop";
    ExpectSameState(before, StateOf(dir.path()));
  }
}

// The guard at its limit and one either side of it: a run that deletes
// exactly N users, or exactly P percent of them, swaps; one more stops it.
TEST(DashOptions, MaxDeleteGuardLetsARunAtItsLimitSwapAndStopsOneOverIt) {
  // With ten users the percentages are easy to follow: 20% allows exactly 2, 19% allows 1.9, so 2
  // are too many, and 21% allows 2.1, so 2 pass.
  const struct {
    int deleted;  // of ten users
    const char* guard;
    bool stops;
  } cases[] = {
      {1, "--max-delete=2", false},   {2, "--max-delete=2", false},  {3, "--max-delete=2", true},
      {2, "--max-delete=1", true},    {2, "--max-delete=3", false},
      {1, "--max-delete=20%", false}, {2, "--max-delete=20%", false}, {3, "--max-delete=20%", true},
      {2, "--max-delete=19%", true},  {2, "--max-delete=21%", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.deleted) + " deleted, " + c.guard);
    BbsDir dir;
    std::vector<std::string> users;
    for (int i = 0; i < 10; ++i) {
      UserFields fields;
      fields.name = "User " + std::to_string(i);
      fields.seed = static_cast<uint32_t>(i + 1);
      fields.level = static_cast<int16_t>(i < c.deleted ? 3 : 20);  // Kil5 takes the first ones
      users.push_back(MakeUserRecord(fields));
    }
    WriteUserBase(dir, users);
    const std::string before = dir.Read("USERS.BBS");

    // Runs in the same directory as the real run after it, which therefore also depends on the dry
    // run having left the user base as it was.
    RunResult dry = RunInChild(dir, {"Kil5", "--dry-run", c.guard});
    EXPECT_EQ(dry.status, c.stops ? 1 : 0) << "the status the real run would have\n" << dry.out;
    // The whole line is compared, and its wording does not vary with the count: one deletion also
    // reads "1 users deleted".
    EXPECT_EQ(ParseDryRun(dry.err).guardLine,
              std::string(c.guard) +
                  (c.stops ? ": would stop the run (" : ": would let the run swap (") +
                  std::to_string(c.deleted) + " users deleted)");

    RunResult run = RunInChild(dir, {"Kil5", c.guard});
    EXPECT_EQ(run.status, c.stops ? 1 : 0) << run.out;
    const size_t kept = static_cast<size_t>(10 - c.deleted);
    if (c.stops) {
      EXPECT_EQ(dir.Read("USERS.BBS"), before);
      // The full list of names, so a backup or a staged file left behind by the stopped run would
      // fail here.
      EXPECT_EQ(dir.List(), (std::vector<std::string>{"CONFIG.RA", "LASTREAD.BBS", "USERS.BBS",
                                                      "USERSXI.BBS"}))
          << "nothing of this run's is left";
    } else {
      EXPECT_EQ(dir.Read("USERS.BBS").size(), kept * 158);
      EXPECT_EQ(dir.Read("USERS.BAK"), before);
    }
  }
}

// The sample's rules delete 4 of its 21 users (19.05 %).
TEST(DashOptions, MaxDeleteStopsARunOverTheGuardAndLetsOneAtOrUnderItSwap) {
  struct Case {
    const char* guard;
    bool stops;
  };
  // For the percentages, 19% of 21 is 3.99, which 4 deletions exceed, while 20% is 4.2, which they
  // do not.
  const Case cases[] = {
      {"--max-delete=0", true},    {"--max-delete=3", true},    {"--max-delete=4", false},
      {"--max-delete=1000", false}, {"--max-delete=0%", true},   {"--max-delete=19%", true},
      {"--max-delete=20%", false},  {"--max-delete=100%", false},
  };
  BbsDir sample;
  ASSERT_NO_FATAL_FAILURE(MakeSample(sample));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guard);
    BbsDir dir, dryDir;
    CopyFiles(sample, dir);
    CopyFiles(sample, dryDir);
    AgeFiles(dir.path());
    // Serves both outcomes: a stopped run must match it entirely, and after a swap the backups
    // must hold the bytes recorded here.
    const DirState before = StateOf(dir.path());

    RunResult dry = RunBinary(dryDir, With(kSampleRules, {"--dry-run", c.guard}));
    EXPECT_EQ(dry.status, c.stops ? 1 : 0) << "the status the real run would have";
    EXPECT_EQ(ParseDryRun(dry.err).guardLine,
              std::string(c.guard) +
                  (c.stops ? ": would stop the run" : ": would let the run swap") +
                  " (4 users deleted)");

    RunResult run = RunBinary(dir, With(kSampleRules, {c.guard}));
    EXPECT_FALSE(dir.Exists("MAINT.TMP"));
    if (c.stops) {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.out.find("\r\nThis run would delete 4 of 21 users, more than " +
                             std::string(c.guard) + " allows.\r\nNothing was changed"),
                std::string::npos)
          << run.out;
      EXPECT_EQ(run.out.find("Thanks for using"), std::string::npos);
      ExpectSameState(before, StateOf(dir.path()));
    } else {
      EXPECT_EQ(run.status, 0) << run.out;
      // 21 less 4 leaves 17 users, and each of the three files must have shrunk to 17 records of
      // its own size.
      EXPECT_EQ(dir.Read("USERS.BBS").size(), 17u * 158);
      EXPECT_EQ(dir.Read("LASTREAD.BBS").size(), 17u * 400);
      EXPECT_EQ(dir.Read("USERSXI.BBS").size(), 17u * 253);
      for (int i = 0; i < 3; ++i) {
        // The two name lists are paired by index: each backup must hold the old contents of the
        // user base file at the same place.
        EXPECT_EQ(dir.Read(kBakNames[i]), before.at(kUserBaseNames[i]).bytes) << kBakNames[i];
      }
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
