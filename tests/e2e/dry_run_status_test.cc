// `quillcount --dry-run RULES && quillcount RULES` is the pre-flight a
// sysop runs: for every way a real run fails before it writes, the dry run
// ends with the real run's status (and, for a failed open, its message),
// and changes nothing itself.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/dir_state.h"
#include "support/lock_holder.h"

namespace qc {
namespace test {
namespace {

std::vector<std::string> Users() { return NumberedUsers("Caller", 6, 11); }  // Kil5 deletes two

// The directory and everything in it, subdirectories too, given to `owner`.
void ChownAll(const BbsDir& d, uid_t owner) {
  ASSERT_EQ(chown(d.path().c_str(), owner, owner), 0);
  for (const std::string& name : d.List()) {
    ASSERT_EQ(chown(d.PathOf(name).c_str(), owner, owner), 0) << name;
  }
}

struct StatusCase {
  const char* label;
  void (*setup)(const BbsDir& dir);
  std::vector<std::string> words;  // besides Kil5
  bool asOtherUser;  // both runs as uid and gid 1234 (needs root)
  bool lockHeld;     // another process holds the BBS directory
  int status;
  bool sameMessage;  // the dry run's first line after the banner is the real run's
};

TEST(DryRunStatus, IsTheRealRunsForEveryWayARunFailsBeforeItWrites) {
  auto none = [](const BbsDir&) {};
  const StatusCase cases[] = {
      {"a clean night", none, {"Log"}, false, false, 0, false},
      {"the guard", none, {"--max-delete=1"}, false, false, 1, false},
      {"no USERS.BBS", [](const BbsDir& d) { d.Remove("USERS.BBS"); }, {}, false, false, 1, true},
      {"no LASTREAD.BBS", [](const BbsDir& d) { d.Remove("LASTREAD.BBS"); }, {}, false, false, 1,
       true},
      {"no USERSXI.BBS", [](const BbsDir& d) { d.Remove("USERSXI.BBS"); }, {}, false, false, 1,
       true},
      {"no CONFIG.RA", [](const BbsDir& d) { d.Remove("CONFIG.RA"); }, {}, false, false, 1, true},
      {"USERS.BBS a symbolic link",
       [](const BbsDir& d) {
         ASSERT_EQ(rename(d.PathOf("USERS.BBS").c_str(), d.PathOf("real.bbs").c_str()), 0);
         ASSERT_EQ(symlink("real.bbs", d.PathOf("USERS.BBS").c_str()), 0);
       },
       {}, false, false, 1, true},
      {"inconsistent base",
       [](const BbsDir& d) { d.Write("USERSXI.BBS", d.Read("USERSXI.BBS").substr(1)); }, {}, false,
       false, 1, true},
      {"a directory at USERS.BAK", [](const BbsDir& d) { d.MakeSubdir("USERS.BAK"); }, {}, false,
       false, 1, true},
      {"a directory at USERSXI.BAK", [](const BbsDir& d) { d.MakeSubdir("USERSXI.BAK"); }, {},
       false, false, 1, true},
      {"a directory at quills.ans", [](const BbsDir& d) { d.MakeSubdir("quills.ans"); }, {}, false,
       false, 1, true},
      {"a directory at RATIO.LOG, with Log", [](const BbsDir& d) { d.MakeSubdir("RATIO.LOG"); },
       {"Log"}, false, false, 1, true},
      {"a directory at RATIO.LOG, without Log", [](const BbsDir& d) { d.MakeSubdir("RATIO.LOG"); },
       {}, false, false, 0, false},
      {"a directory at the night's record", [](const BbsDir& d) { d.MakeSubdir("QCNIGHT.TXT"); }, {},
       false, false, 1, true},
      {"a DOS drive in the text path",
       [](const BbsDir& d) { d.Write("CONFIG.RA", MakeConfig("C:\\BBS\\TXT\\")); }, {}, false,
       false, 1, true},
      {"a bulletin directory not there",
       [](const BbsDir& d) { d.Write("CONFIG.RA", MakeConfig("txt\\")); }, {}, false, false, 1,
       true},
      {"--text-dir not there", none, {"--text-dir=elsewhere"}, false, false, 1, true},
      {"a leftover of a killed run", [](const BbsDir& d) { d.Write("USERS.BAK.qc-new", "x"); }, {},
       false, false, 0, false},
      {"a directory under a staged name",
       [](const BbsDir& d) { d.MakeSubdir("LASTREAD.BAK.qc-new"); }, {}, false, false, 1, true},
      {"the lock held", none, {}, false, true, 1, true},
      {"MAINT.TMP", [](const BbsDir& d) { d.Write("MAINT.TMP", "left over"); }, {}, false, false,
       255, false},
      {"MAINT.TMP and no CONFIG.RA: refused first",
       [](const BbsDir& d) {
         d.Write("MAINT.TMP", "left over");
         d.Remove("CONFIG.RA");
       },
       {}, false, false, 255, false},
      {"a journal that matches nothing",
       [](const BbsDir& d) { d.Write("quillcount.journal", "no journal of ours\n"); }, {}, false,
       false, 255, false},
      {"a read-only BBS directory",
       [](const BbsDir& d) {
         ChownAll(d, 1234);
         ASSERT_EQ(chmod(d.path().c_str(), 0555), 0);
       },
       {}, true, false, 1, true},
      {"a read-only bulletin directory",
       [](const BbsDir& d) {
         d.MakeSubdir("txt");
         d.Write("CONFIG.RA", MakeConfig("txt\\"));
         ChownAll(d, 1234);
         ASSERT_EQ(chmod(d.PathOf("txt").c_str(), 0555), 0);
       },
       {}, true, false, 1, true},
      {"an owner that cannot be kept",
       [](const BbsDir& d) {
         ASSERT_EQ(chmod(d.path().c_str(), 0777), 0);
         for (const char* live : kUserBaseNames) {
           ASSERT_EQ(chown(d.PathOf(live).c_str(), 5678, 5678), 0);
         }
       },
       {}, true, false, 1, true},
      {"an old bulletin of another user, kept as its owner's",
       [](const BbsDir& d) {
         ChownAll(d, 1234);
         d.Write("quills.asc", "yesterday's");
         ASSERT_EQ(chown(d.PathOf("quills.asc").c_str(), 5678, 5678), 0);
       },
       {}, true, false, 1, true},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.label);
    BbsDir dir;
    // Only root becomes another user, and that user must reach the directory.
    if (c.asOtherUser && !WhyNoRunAsOtherUser(dir.path()).empty()) continue;
    WriteUserBase(dir, Users());
    c.setup(dir);
    const std::vector<std::string> words = With({"Kil5"}, c.words);
    // The user 1234 runs a copy of the binary it can reach.
    auto run = [&c, &dir](const std::vector<std::string>& w) {
      return c.asOtherUser ? RunBinaryAsOtherUser(dir.path(), w) : RunBinaryIn(dir.path(), w);
    };
    std::unique_ptr<LockHolder> holder;
    if (c.lockHeld) holder.reset(new LockHolder(dir.path(), 60));
    AgeFiles(dir.path());
    const DirState before = StateOf(dir.path());
    const RunResult dry = run(With(words, {"--dry-run"}));
    ExpectSameState(before, StateOf(dir.path()));
    const RunResult real = run(words);
    EXPECT_EQ(real.status, c.status) << real.out;
    EXPECT_EQ(dry.status, real.status) << "dry run:\n" << dry.out << "\nreal run:\n" << real.out;
    if (c.sameMessage) {
      // The message and its line of reasons.
      auto head = [](const std::string& out) {
        const size_t first = out.find("\r\n", kBanner.size() + 2);
        const size_t second = first == std::string::npos ? first : out.find("\r\n", first + 2);
        return out.substr(kBanner.size(), second == std::string::npos ? second : second - kBanner.size());
      };
      EXPECT_EQ(head(dry.out), head(real.out));
    }
    holder.reset();
    chmod(dir.path().c_str(), 0700);  // so that the directory can be removed
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
