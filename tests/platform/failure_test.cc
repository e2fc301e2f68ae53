/*
 * Each table row turns a status, an operation and one or two names into a Failure, and the whole
 * sentence that UnableText makes of it is compared. A status without an error must give no
 * failure.
 */
#include "platform/failure.h"

#include <errno.h>

#include <gtest/gtest.h>

namespace qc {
namespace {

TEST(Failure, EveryOperationIsSaidAsItselfWithItsNamesAndReason) {
  struct Case {
    Op op;
    // The second name: empty for operations on a single name, and part of the text only for the
    // two renames.
    const char* to;
    const char* text;
  };
  const Case cases[] = {
      {Op::kOpen, "", "Unable to open USERS.BBS: Read-only file system"},
      {Op::kCreate, "", "Unable to create USERS.BBS: Read-only file system"},
      {Op::kRead, "", "Unable to read USERS.BBS: Read-only file system"},
      {Op::kWrite, "", "Unable to write USERS.BBS: Read-only file system"},
      {Op::kSync, "", "Unable to sync USERS.BBS: Read-only file system"},
      {Op::kClose, "", "Unable to close USERS.BBS: Read-only file system"},
      {Op::kStat, "", "Unable to stat USERS.BBS: Read-only file system"},
      {Op::kRename, "USERS.BAK", "Unable to rename USERS.BBS to USERS.BAK: Read-only file system"},
      {Op::kRenameBack, "USERS.BAK",
       "Unable to rename USERS.BBS back to USERS.BAK: Read-only file system"},
      {Op::kRemove, "", "Unable to remove USERS.BBS: Read-only file system"},
      {Op::kSyncDir, "", "Unable to sync the directory USERS.BBS: Read-only file system"},
      {Op::kLockDir, "", "Unable to lock the directory USERS.BBS: Read-only file system"},
  };
  for (const Case& c : cases) {
    // One error serves every row, so the texts differ only in operation and names; their ending is
    // the system's wording for EROFS.
    const Failure failure = FailureOf(Status{EROFS}, c.op, "USERS.BBS", c.to);
    EXPECT_TRUE(failure.failed());
    EXPECT_EQ(UnableText(failure), c.text);
  }
  // A default Status holds no error, so giving an operation and both names does not make a failure
  // of it.
  EXPECT_FALSE(FailureOf(Status{}, Op::kRename, "A", "B").failed());
}

}  // namespace
}  // namespace qc
