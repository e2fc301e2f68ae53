/*
 * Checks the bytes that the ratio log's writers produce, by two routes. The fixture tests stage a
 * real file in a temporary working directory, write the header and entries through it, then finish
 * it and rename it to RATIO.LOG before reading it back. The plain tests open an in-memory log over
 * a string, so no header appears and a single writer's output can be compared whole. Both routes
 * use text mode, which is why each expected line feed is spelled CR LF.
 */
#include "report/ratio_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/file.h"
#include "platform/posix_file_system.h"
#include "support/bbs_dir.h"
#include "support/guards.h"
#include "support/memory_file.h"
#include "userbase/staged_file.h"

namespace qc {
namespace {

// Adds up to 30 bytes with both line ends counted as CR LF, the size the first fixture test
// expects.
const char kHeaderOnDisk[] = "\r\n\t\t=-=-=-= QUILLCOUNT =-=-=\r\n";

// Runs in a fresh directory, as the tool runs in the BBS's home directory.
class RatioLogFileTest : public ::testing::Test {
 protected:
  // RATIO.LOG as the run opens it: staged in the current directory, in text
  // mode, its header first.
  Status OpenLog(File& log) {
    // The header goes out through the caller's log, so that must be the staged file's own File,
    // which log_ refers to. After a failed Create nothing is written.
    const Status opened = staged_.Create(fs_, kRatioLogName, FileMode::kWriteText);
    if (opened.ok()) WriteRatioLogHeader(log);
    return opened;
  }
  // Closes it and puts it in place, as the run's commit does.
  Status CloseLog(File& log) {
    static_cast<void>(log);  // the staged file closes the log it opened
    // Finish comes before the rename, so a failed finish returns its own status and leaves
    // RATIO.LOG as it was.
    const Status closed = staged_.Finish();
    return closed.ok() ? fs_.RenameReplacing(staged_.HandOver(), kRatioLogName) : closed;
  }

  // Declaration order matters: cwd_ needs dir_'s path and log_ binds to a file inside staged_.
  // Destruction runs backwards, so the directory goes last.
  test::BbsDir dir_;
  test::ScopedWorkingDirectory cwd_{dir_.path()};
  PosixFileSystem fs_;
  StagedFile staged_;
  File& log_ = staged_.file();  // the staged file's own
};

TEST_F(RatioLogFileTest, OpenWritesHeaderAndEmptiesAnOldLog) {
  // The old log is longer than the header, so any bytes left over from it would show in the size.
  dir_.Write("RATIO.LOG", std::string(500, 'x'));
  File& log = log_;
  ASSERT_TRUE(OpenLog(log).ok());
  EXPECT_TRUE(CloseLog(log).ok());
  const std::string bytes = dir_.Read("RATIO.LOG");
  EXPECT_EQ(bytes, kHeaderOnDisk);
  EXPECT_EQ(bytes.size(), 30u);
}

TEST_F(RatioLogFileTest, EntriesFollowTheHeaderInOrder) {
  File& log = log_;
  ASSERT_TRUE(OpenLog(log).ok());
  // With both reasons set, one user gets two lines, the level line before the idle line. The
  // default verdict for Kept User sets neither and adds no line.
  UserVerdict both;
  both.deletedForLevel = true;
  both.deletedForIdle = true;
  LogDeletions(log, ShowName("Gone User"), both);
  LogDeletions(log, ShowName("Kept User"), UserVerdict());
  LogUserResult(log, ShowName("Kept User"), 20, RatioText(2.5f));
  EXPECT_TRUE(CloseLog(log).ok());
  EXPECT_EQ(dir_.Read("RATIO.LOG"),
            std::string(kHeaderOnDisk) +
                "\r\nGone User                  > Security Level too low - Deleted"
                "\r\nGone User                  > Too many days since last call - Deleted"
                "\r\nKept User                  - Level:    20 - Ratio :    2.50");
}

TEST_F(RatioLogFileTest, OpenFailsWhenTheNameCannotBeAFile) {
  // A directory already holding the name makes the open itself fail, well before any rename.
  dir_.MakeSubdir("RATIO.LOG");
  File& log = log_;
  EXPECT_FALSE(OpenLog(log).ok());
  EXPECT_EQ(WriteRoom(log, 10), nullptr) << "nothing can be written to a log that did not open";
  EXPECT_STREQ(kRatioLogOpenFailure, "\nUnable to open RATIO.LOG");
  EXPECT_STREQ(kRatioLogName, "RATIO.LOG");
}

TEST(RatioLogTest, DeletionLines) {
  const struct {
    bool level;
    bool idle;
    const char* expected;
  } cases[] = {
      {false, false, ""},
      {true, false, "\r\nLow Level                  > Security Level too low - Deleted"},
      {false, true, "\r\nLow Level                  > Too many days since last call - Deleted"},
      {true, true,
       "\r\nLow Level                  > Security Level too low - Deleted"
       "\r\nLow Level                  > Too many days since last call - Deleted"},
  };
  for (const auto& c : cases) {
    std::string sink;
    File log;
    test::OpenMemoryFile(log, &sink, FileMode::kWriteText);
    UserVerdict verdict;
    verdict.deletedForLevel = c.level;
    verdict.deletedForIdle = c.idle;
    LogDeletions(log, ShowName("Low Level"), verdict);
    static_cast<void>(CloseFile(log));
    EXPECT_EQ(sink, c.expected) << c.level << c.idle;
  }
}

// Covers the edges of the columns. 0.125 and 0.375 are exact ties that round to the even digit,
// 0.12 and 0.38. Level -32768 takes six characters in a column of five and 12345.68 takes eight in
// one of seven, so the line grows by one; a 35-character name is not cut.
TEST(RatioLogTest, ResultLines) {
  const struct {
    const char* name;
    int16_t level;
    float ratio;
    const char* expected;
  } cases[] = {
      {"No Posts", 10, 1000.0f, "\r\nNo Posts                   - Level:    10 - Ratio : 1000.00"},
      {"Half", 5, 0.125f, "\r\nHalf                       - Level:     5 - Ratio :    0.12"},
      {"Half Up", 5, 0.375f, "\r\nHalf Up                    - Level:     5 - Ratio :    0.38"},
      {"Neg", -32768, 3.4f, "\r\nNeg                        - Level: -32768 - Ratio :    3.40"},
      {"Max", 32767, 0.0f, "\r\nMax                        - Level: 32767 - Ratio :    0.00"},
      {"", -1, 12345.678f, "\r\n                           - Level:    -1 - Ratio : 12345.68"},
      {"Abcdefghijklmnopqrstuvwxyz012345678", 100, 1.0f,
       "\r\nAbcdefghijklmnopqrstuvwxyz012345678 - Level:   100 - Ratio :    1.00"},
  };
  for (const auto& c : cases) {
    std::string sink;
    File log;
    test::OpenMemoryFile(log, &sink, FileMode::kWriteText);
    LogUserResult(log, ShowName(c.name), c.level, RatioText(c.ratio));
    static_cast<void>(CloseFile(log));
    EXPECT_EQ(sink, c.expected) << c.name;
  }
}

// The name column is 26 wide, so names of 0 to 26 give the same length. A result line is 26 + 10 +
// 5 + 11 + 7 = 59: name, level label, level, ratio label, ratio.
TEST(RatioLogTest, LineLengthsForNamesUpTo26) {
  UserVerdict level;
  level.deletedForLevel = true;
  UserVerdict idle;
  idle.deletedForIdle = true;
  for (size_t n = 0; n <= 27; ++n) {
    const std::string name(n, 'N');
    // n is unsigned, so subtracting 26 from a smaller n would wrap round; the test avoids that. At
    // n = 27 extra is 1.
    const size_t extra = n > 26 ? n - 26 : 0;
    std::string a, b, c;
    File fa, fb, fc;
    test::OpenMemoryFile(fa, &a, FileMode::kWriteText);
    test::OpenMemoryFile(fb, &b, FileMode::kWriteText);
    test::OpenMemoryFile(fc, &c, FileMode::kWriteText);
    LogUserResult(fa, ShowName(name), 20, RatioText(1000.0f));
    LogDeletions(fb, ShowName(name), level);
    LogDeletions(fc, ShowName(name), idle);
    for (File* f : {&fa, &fb, &fc}) static_cast<void>(CloseFile(*f));
    // Lengths after the line feed (CR LF in the file).
    EXPECT_EQ(a.size() - 2, 59 + extra) << n;
    EXPECT_EQ(b.size() - 2, 61 + extra) << n;
    EXPECT_EQ(c.size() - 2, 68 + extra) << n;
  }
}

}  // namespace
}  // namespace qc
