// The table of the user base's names shown when a swap was cut short: each
// name's record count, and which file of a pair (MAINT.TMP standing for the
// name missing from its pair) is the newer by modification time.
#include "run/name_tables.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "support/bbs_dir.h"
#include "support/lines.h"
#include "support/guards.h"

namespace qc {
namespace {

class UserBaseNamesTest : public ::testing::Test {
 protected:
  // A file of `records` records of `size` bytes, last modified at
  // `seconds`.`nanoseconds`.
  void Make(const std::string& name, size_t records, size_t size, time_t seconds,
            long nanoseconds = 0) {
    dir_.Write(name, std::string(records * size + 7, 'r'));  // 7 bytes of a cut record
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir_.PathOf(name).c_str(), times, 0), 0) << name;
  }

  void ExpectLines(const std::vector<std::string>& expected) {
    const std::vector<std::string> lines = test::LfLines(DescribeUserBaseNames(fs_));
    std::vector<std::string> table;
    for (const std::string& line : lines) {
      if (line.rfind("  ", 0) == 0) table.push_back(line);
    }
    EXPECT_EQ(table, expected);
  }

  test::BbsDir dir_;
  test::ScopedWorkingDirectory cwd_{dir_.path()};
  PosixFileSystem fs_;
};

const time_t kThen = 1600000000;

TEST_F(UserBaseNamesTest, EachPairSaysWhichOfItsFilesIsTheNewer) {
  Make("USERS.BBS", 3, 158, kThen + 10);
  Make("USERS.BAK", 2, 158, kThen);
  Make("LASTREAD.BBS", 1, 400, kThen, 250);  // the same time to the nanosecond: no word
  Make("LASTREAD.BAK", 1, 400, kThen, 250);
  Make("USERSXI.BBS", 4, 253, kThen, 100);  // older by 400 nanoseconds
  Make("USERSXI.BAK", 5, 253, kThen, 500);
  ExpectLines({
      "  USERS.BBS       3 records, newer than USERS.BAK",
      "  USERS.BAK       2 records, older than USERS.BBS",
      "  LASTREAD.BBS    1 records",
      "  LASTREAD.BAK    1 records",
      "  USERSXI.BBS     4 records, older than USERSXI.BAK",
      "  USERSXI.BAK     5 records, newer than USERSXI.BBS",
  });
}

TEST_F(UserBaseNamesTest, MaintTmpStandsForTheNameMissingFromItsPair) {
  Make("USERS.BBS", 3, 158, kThen);
  Make("USERS.BAK", 3, 158, kThen);
  Make("LASTREAD.BBS", 2, 400, kThen + 5);
  Make("MAINT.TMP", 3, 400, kThen);  // LASTREAD.BAK's name is missing
  Make("USERSXI.BBS", 3, 253, kThen);
  Make("USERSXI.BAK", 3, 253, kThen + 1);
  ExpectLines({
      "  USERS.BBS       3 records",
      "  USERS.BAK       3 records",
      "  LASTREAD.BBS    2 records, newer than MAINT.TMP",
      "  LASTREAD.BAK    missing",
      "  MAINT.TMP       3 records, older than LASTREAD.BBS",
      "  USERSXI.BBS     3 records, older than USERSXI.BAK",
      "  USERSXI.BAK     3 records, newer than USERSXI.BBS",
  });
}

TEST_F(UserBaseNamesTest, MaintTmpBesideCompletePairsBelongsToNone) {
  Make("USERS.BBS", 1, 158, kThen + 1);
  Make("USERS.BAK", 1, 158, kThen);
  Make("LASTREAD.BBS", 1, 400, kThen);
  Make("LASTREAD.BAK", 1, 400, kThen + 1);
  Make("MAINT.TMP", 1, 158, kThen);
  ExpectLines({
      "  USERS.BBS       1 records, newer than USERS.BAK",
      "  USERS.BAK       1 records, older than USERS.BBS",
      "  LASTREAD.BBS    1 records, older than LASTREAD.BAK",
      "  LASTREAD.BAK    1 records, newer than LASTREAD.BBS",
      "  USERSXI.BBS     missing",
      "  USERSXI.BAK     missing",
      "  MAINT.TMP       present, of no pair",
  });
}

}  // namespace
}  // namespace qc
