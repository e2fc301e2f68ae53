// Where the disk itself is in the way of a night (a name that cannot be
// replaced, a backup job holding the directory shared, no room for the new
// generation, a swap cut short whose renames the file system refuses), the
// dry run ends as the real run does: the same status and the same outcome,
// and neither changes a name. A row this machine cannot set up (chattr and
// mount need root and a file system that has them) is skipped.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/dir_state.h"
#include "support/lock_holder.h"
#include "support/summary.h"

namespace qc {
namespace test {
namespace {

std::vector<std::string> Users() { return NumberedUsers("Caller", 300, 11); }

// What a row did to the machine, undone when the row ends (before its
// directory goes).
struct Scene {
  std::vector<std::string> flagged;  // "+i" or "+a" paths, cleared
  std::vector<std::string> mounts;   // unmounted, last first
  std::unique_ptr<LockHolder> holder;
  ~Scene() {
    holder.reset();
    for (const std::string& path : flagged) {
      static_cast<void>(std::system(("chattr -i -a '" + path + "' 2>/dev/null").c_str()));
    }
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
  }
  // chattr `flag` on `path`: empty, or why it could not be set.
  std::string Flag(const std::string& path, const char* flag) {
    if (std::system(("chattr " + std::string(flag) + " '" + path + "' 2>/dev/null").c_str()) != 0) {
      return std::string("chattr ") + flag + " is not to be had here";
    }
    flagged.push_back(path);
    return std::string();
  }
};

void Base(const BbsDir& dir) {
  WriteUserBase(dir, Users());
  AgeFiles(dir.path());
}

// A swap cut short after its commit point, its journal kept.
std::string CutShort(const BbsDir& d) {
  WriteUserBase(d, Users());
  FaultPlan plan;
  plan.kind = OpKind::kRename;
  plan.pathPart = "quills.asc";
  plan.nth = 1;
  const RunResult cut = RunInChild(d, {"Kil5"}, plan);
  if (cut.status != 255 || !d.Exists("quillcount.journal")) return "no swap was cut short:\n" + cut.out;
  return std::string();
}

// Each gives empty once the scene is set, or why it cannot be here.
using Setup = std::string (*)(const BbsDir& dir, Scene& scene);

struct DriftCase {
  const char* label;
  Setup setup;
  std::vector<std::string> words;  // besides Kil5
  int status;
  const char* outcome;  // how the real run's outcome line begins; the dry run's is "dry run: " and it
};

const DriftCase kCases[] = {
    {"an immutable USERS.BAK",
     [](const BbsDir& d, Scene& s) {
       d.Write("USERS.BAK", "yesterday's");
       Base(d);
       return s.Flag(d.PathOf("USERS.BAK"), "+i");
     },
     {}, 1, "stopped: unable to open USERS.BAK"},
    {"an append-only USERS.BBS",
     [](const BbsDir& d, Scene& s) {
       Base(d);
       return s.Flag(d.PathOf("USERS.BBS"), "+a");
     },
     {}, 1, "stopped: unable to open USERS.BBS"},
    {"an immutable bulletin",
     [](const BbsDir& d, Scene& s) {
       d.Write("quills.asc", "yesterday's");
       Base(d);
       return s.Flag(d.PathOf("quills.asc"), "+i");
     },
     {}, 1, "stopped: unable to open QUILLS.ASC"},
    {"an immutable bulletin directory",
     [](const BbsDir& d, Scene& s) {
       d.MakeSubdir("txt");
       Base(d);
       d.Write("CONFIG.RA", MakeConfig("txt\\"));
       AgeFiles(d.path());
       return s.Flag(d.PathOf("txt"), "+i");
     },
     {}, 1, "stopped: unable to open QUILLS.ASC"},
    {"an append-only RATIO.LOG",
     [](const BbsDir& d, Scene& s) {
       d.Write("RATIO.LOG", "yesterday's");
       Base(d);
       return s.Flag(d.PathOf("RATIO.LOG"), "+a");
     },
     {"Log"}, 1, "stopped: unable to open RATIO.LOG"},
    {"a backup job holding the directory shared",
     [](const BbsDir& d, Scene& s) {
       Base(d);
       s.holder.reset(new LockHolder(d.path(), 60, true));
       return std::string();
     },
     {}, 1, "stopped: the directory is locked by another process"},
    {"no room for the new generation",
     [](const BbsDir& d, Scene& s) {
       if (mount("tmpfs", d.path().c_str(), "tmpfs", 0, "size=512k,mode=0700") != 0) {
         return std::string("no tmpfs can be mounted here");
       }
       s.mounts.push_back(d.path());
       Base(d);
       // Room left for less than USERS.BAK.
       struct statvfs vfs;
       if (statvfs(d.path().c_str(), &vfs) != 0) return std::string("statvfs failed");
       const size_t room = static_cast<size_t>(vfs.f_bfree * vfs.f_frsize);
       d.Write("filler", std::string(room - 16 * 1024, 'f'));
       AgeFiles(d.path());
       return std::string();
     },
     {}, 1, "stopped: unable to write USERS.BAK"},
    {"a swap cut short on a read-only file system",
     [](const BbsDir& d, Scene& s) {
       const std::string cut = CutShort(d);
       if (!cut.empty()) return cut;
       // No file is aged here: the recovery would take that for a write.
       // Nothing can be written on the read-only mount anyway.
       if (mount(d.path().c_str(), d.path().c_str(), nullptr, MS_BIND, nullptr) != 0) {
         return std::string("no bind mount can be made here");
       }
       s.mounts.push_back(d.path());
       if (mount(nullptr, d.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
         return std::string("the bind mount cannot be made read-only here");
       }
       return std::string();
     },
     {}, 255, "could not complete the swap cut short on "},
};

void PrintTo(const DriftCase& c, std::ostream* os) { *os << c.label; }

class DryRunDrift : public testing::TestWithParam<DriftCase> {};

TEST_P(DryRunDrift, EndsAsTheRealRunAndNeitherChangesAName) {
  const DriftCase& c = GetParam();
  BbsDir dir;
  Scene scene;
  const std::string why = c.setup(dir, scene);
  if (!why.empty()) GTEST_SKIP() << why;
  const std::vector<std::string> words = With({"Kil5"}, c.words);
  const DirState before = StateOf(dir.path());
  const RunResult dry = RunBinaryIn(dir.path(), With(words, {"--dry-run"}));
  ExpectSameState(before, StateOf(dir.path()));
  const RunResult real = RunBinaryIn(dir.path(), words);
  // Stopped before its first rename: every name as it was.
  ExpectSameState(before, StateOf(dir.path()));
  EXPECT_EQ(real.status, c.status) << real.out;
  EXPECT_EQ(dry.status, real.status) << "dry run:\n" << dry.out << "\nreal run:\n" << real.out;
  const OutcomeSeen realEnd = ParseOutcome(real.err);
  const OutcomeSeen dryEnd = ParseOutcome(dry.err);
  ASSERT_TRUE(realEnd.found && dryEnd.found) << real.err << dry.err;
  EXPECT_EQ(realEnd.text.rfind(c.outcome, 0), 0u) << realEnd.text;
  EXPECT_EQ(dryEnd.text, "dry run: " + realEnd.text);
}

INSTANTIATE_TEST_SUITE_P(Drifts, DryRunDrift, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DriftCase>& row) {
                           std::string name;
                           for (const char* p = row.param.label; *p; ++p) {
                             if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace
}  // namespace test
}  // namespace qc
