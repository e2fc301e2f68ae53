// A live file is still as the run read it only while its name holds the
// same file with the same size and times, the status-change time included:
// a writer can keep the size and set the modification time back, never
// that time.
#include "userbase/swap/live_file.h"

#include <errno.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "support/bbs_dir.h"
#include "support/guards.h"

namespace qc {
namespace test {
namespace {

TEST(LiveFileStillAsRead, OnlyWithTheSameFileSizeAndBothTimes) {
  BbsDir dir;
  ScopedWorkingDirectory in(dir.path());
  PosixFileSystem fs;
  dir.Write("USERS.BBS", std::string(158 * 3, 'u'));
  FileStamp now;
  ASSERT_TRUE(fs.StampOfPath("USERS.BBS", now).ok());
  const struct {
    const char* what;
    void (*change)(FileStamp&);
    bool same;
  } cases[] = {
      {"as read", [](FileStamp&) {}, true},
      {"status-change time moved, all else kept (a write with the time set back)",
       [](FileStamp& read) { read.ctimeNsec ^= 1; }, false},
      {"status-change second moved", [](FileStamp& read) { --read.ctimeSec; }, false},
      {"modification time moved", [](FileStamp& read) { --read.mtimeNsec; }, false},
      {"size changed", [](FileStamp& read) { read.size -= 158; }, false},
      {"another file", [](FileStamp& read) { ++read.inode; }, false},
  };
  for (const auto& c : cases) {
    FileStamp read = now;
    c.change(read);
    bool same = !c.same;
    ASSERT_TRUE(StillAsRead(fs, "USERS.BBS", read, nullptr, same).ok()) << c.what;
    EXPECT_EQ(same, c.same) << c.what;
  }
  // A name that holds nothing: changed, or ENOENT for an open file.
  dir.Remove("USERS.BBS");
  bool same = true;
  EXPECT_TRUE(StillAsRead(fs, "USERS.BBS", now, nullptr, same).ok());
  EXPECT_FALSE(same);
}

}  // namespace
}  // namespace test
}  // namespace qc
