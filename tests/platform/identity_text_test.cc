// What a root run that became the BBS directory's owner says when it cannot
// give a new file the owner of the file it stands for.
#include "platform/identity.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qc {
namespace {

TEST(OwnerKeptAdvice, SaysWhoseTheFileIsWhomTheRunBecameAndTheWaysOn) {
  // The identity the run took on: 1000:100 is both the directory's owner in the text and the
  // target of the chown line. A default OwnerIdentity stands for a run that made no switch, and
  // must give empty advice.
  OwnerIdentity became;
  became.uid = 1000;
  became.gid = 100;
  // Begins with a space because a file name goes before it: with several files the sentence names
  // the first alone, while the chown line lists them all.
  const std::string head = " belongs to 2000:200, but the BBS directory to 1000:100. Started as root,\n"
                           "quillcount became the directory's owner, who cannot give a file to another user\n"
                           "or to a group not its own. ";
  // The second way on names the file's owner, 2000, not the directory's. It is expected only where
  // those two users differ: for a file of 1000:200 just the group is wrong, so chown is the one
  // way offered.
  const std::string asOwner = "or run quillcount as uid 2000 instead of root, if that user may write the directory.\n";
  const struct {
    const char* what;
    OwnerIdentity identity;
    std::vector<std::string> files;
    // One owner and group stand for all the files of a case.
    UserId owner;
    GroupId group;
    std::string advice;
  } cases[] = {
      {"no switch made", OwnerIdentity(), {"USERS.BBS"}, 2000, 200, ""},
      {"the user base", became, {"USERS.BBS", "LASTREAD.BBS", "USERSXI.BBS"}, 2000, 200,
       "USERS.BBS" + head + "Give the files to the directory's owner and run again:\n"
       "  chown 1000:100 USERS.BBS LASTREAD.BBS USERSXI.BBS\n" + asOwner},
      {"a bulletin", became, {"/srv/txt/quills.asc"}, 2000, 200,
       "/srv/txt/quills.asc" + head + "Give the file to the directory's owner and run again:\n"
       "  chown 1000:100 /srv/txt/quills.asc\n" + asOwner},
      {"the owner's own, in another group", became, {"quills.ans"}, 1000, 200,
       "quills.ans belongs to 1000:200, but the BBS directory to 1000:100. Started as root,\n"
       "quillcount became the directory's owner, who cannot give a file to another user\n"
       "or to a group not its own. Give the file to the directory's owner and run again:\n  chown 1000:100 quills.ans\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OwnerKeptAdvice(c.identity, c.files, c.owner, c.group), c.advice);
  }
}

}  // namespace
}  // namespace qc
