// Where the bulletins go comes from CONFIG.RA: a CONFIG.RA that cannot be
// read, or a text path that holds a byte no DOS path holds, stops the run
// before anything is staged or a user read (a dry run the same), and the
// message says which.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/dir_state.h"
#include "support/summary.h"

namespace qc {
namespace test {
namespace {

std::vector<std::string> Users() { return NumberedUsers("Caller", 6, 11); }

std::string Hex(const std::string& bytes) {
  std::string hex;
  for (const char c : bytes) hex += std::to_string(static_cast<unsigned char>(c)) + " ";
  return hex;
}

TEST(ConfigTextPath, AControlByteBeforeItsFirstZeroByteIsRefusedShownEscaped) {
  struct Case {
    std::string textPath;  // as CONFIG.RA holds it
    std::vector<std::string> words;  // besides Kil5
    const char* shown;     // in the message; null: accepted, the night swaps
  };
  const Case cases[] = {
      {"txt\n\x01x\\", {}, "\"txt\\x0A\\x01x\\\""},
      {"\x1Ftxt\\", {}, "\"\\x1Ftxt\\\""},
      {"t\x7Fxt\\", {}, "\"t\\x7Fxt\\\""},
      {std::string("pre") + '\0' + "\n\x01", {}, nullptr},  // it ends at the zero byte
      {"txt\n\\", {"--text-dir=out"}, nullptr},  // not where the bulletins go
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.textPath));
    BbsDir dir;
    WriteUserBase(dir, Users());
    dir.Write("CONFIG.RA", MakeConfig(c.textPath));
    if (!c.words.empty()) dir.MakeSubdir("out");
    AgeFiles(dir.path());
    const DirState before = StateOf(dir.path());
    const std::vector<std::string> words = With({"Kil5"}, c.words);
    const RunResult dry = RunBinary(dir, With(words, {"--dry-run"}));
    ExpectSameState(before, StateOf(dir.path()));
    const RunResult real = RunBinary(dir, words);
    if (!c.shown) {
      EXPECT_EQ(real.status, 0) << real.out;
      EXPECT_EQ(dry.status, 0) << dry.out;
      continue;
    }
    ExpectSameState(before, StateOf(dir.path()));
    for (const RunResult* run : {&dry, &real}) {
      EXPECT_EQ(run->status, 1) << run->out;
      EXPECT_EQ(run->out, kBanner + "\r\nThe text path in CONFIG.RA is " + c.shown +
                              ": it holds a control byte, and no DOS path does.\r\nGive the "
                              "bulletin directory with --text-dir=DIR, or mend CONFIG.RA. "
                              "Nothing was changed.\r\n");
    }
    EXPECT_EQ(ParseOutcome(real.err).text, "stopped: the text path in CONFIG.RA holds a control byte");
    EXPECT_EQ(ParseOutcome(dry.err).text,
              "dry run: stopped: the text path in CONFIG.RA holds a control byte");
  }
}

TEST(ConfigTextPath, ACONFIGRAWhoseReadsFailStopsTheRunBeforeAUserIsRead) {
  for (const bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun ? "dry run" : "real run");
    BbsDir dir;
    WriteUserBase(dir, Users());
    dir.MakeSubdir("txt");
    dir.Write("CONFIG.RA", MakeConfig("txt\\"));
    AgeFiles(dir.path());
    const DirState before = StateOf(dir.path());
    FaultPlan plan;
    plan.kind = OpKind::kRead;
    plan.pathPart = "CONFIG.RA";
    plan.nth = 1;
    plan.persist = true;
    const RunResult run = RunInChild(dir, dryRun ? std::vector<std::string>{"Kil5", "--dry-run"}
                                                 : std::vector<std::string>{"Kil5"},
                                     plan);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.out, kBanner + "\r\nUnable to read CONFIG.RA: Input/output error\r\nNothing was "
                                 "changed: every file is as it was before the run.\r\n");
    EXPECT_EQ(run.err.find("Caller"), std::string::npos) << "no user was read:\n" << run.err;
    EXPECT_EQ(ParseOutcome(run.err).text,
              std::string(dryRun ? "dry run: " : "") + "stopped: unable to read CONFIG.RA");
    ExpectSameState(before, StateOf(dir.path()));
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
