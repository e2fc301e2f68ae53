// The one rule of a file unchanged since it was noted, and the following of
// the run's own status change: the rule the loop's end check, the removal
// of leftovers and the swap engine all go by.
#include "platform/stamp.h"

#include <gtest/gtest.h>

namespace qc {
namespace test {
namespace {

FileStamp Noted() {
  FileStamp stamp;
  stamp.device = 2049;
  stamp.inode = 1234;
  stamp.size = 158 * 3;
  stamp.mtimeSec = 1767225600;
  stamp.mtimeNsec = 123456789;
  stamp.ctimeSec = 1767225601;
  stamp.ctimeNsec = 987654321;
  return stamp;
}

struct Change {
  const char* what;
  void (*change)(FileStamp&);
  bool unwrittenWithCtime;  // the whole rule
  bool unwrittenWithout;    // the rule without the status-change time
};

const Change kChanges[] = {
    {"as noted", [](FileStamp&) {}, true, true},
    {"the status-change nanosecond moved (a write with the times set back, or the run's own "
     "rename of another name)",
     [](FileStamp& s) { ++s.ctimeNsec; }, false, true},
    {"the status-change second moved", [](FileStamp& s) { ++s.ctimeSec; }, false, true},
    {"the modification nanosecond moved", [](FileStamp& s) { ++s.mtimeNsec; }, false, false},
    {"the modification second moved", [](FileStamp& s) { --s.mtimeSec; }, false, false},
    {"a record more", [](FileStamp& s) { s.size += 158; }, false, false},
    {"another file", [](FileStamp& s) { ++s.inode; }, false, false},
    {"another device number (a disk back from a power cut)", [](FileStamp& s) { ++s.device; }, true,
     true},
    {"another mode and owner", [](FileStamp& s) { s.mode = 0600; s.owner = 1000; }, true, true},
};

TEST(UnchangedSinceNoted, TheStatusChangeTimeCountsUnlessLeftOut) {
  for (const Change& c : kChanges) {
    FileStamp now = Noted();
    c.change(now);
    EXPECT_EQ(Unwritten(Noted(), now, true), c.unwrittenWithCtime) << c.what;
    EXPECT_EQ(Unwritten(Noted(), now, false), c.unwrittenWithout) << c.what;
  }
}

// The noted stamp takes a status-change time the run's own step moved, and
// nothing else: a write by another program in between stays to be found.
TEST(UnchangedSinceNoted, OnlyAMovedStatusChangeTimeIsFollowed) {
  for (const Change& c : kChanges) {
    FileStamp now = Noted();
    c.change(now);
    now.ctimeNsec = 5;  // the run's own rename moved it
    FileStamp noted = Noted();
    EXPECT_EQ(FollowOwnStatusChange(noted, now), c.unwrittenWithout) << c.what;
    EXPECT_EQ(Unwritten(noted, now, true), c.unwrittenWithout) << c.what;
    if (!c.unwrittenWithout) {
      EXPECT_EQ(noted.ctimeSec, Noted().ctimeSec) << c.what;
      EXPECT_EQ(noted.ctimeNsec, Noted().ctimeNsec) << c.what;
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
