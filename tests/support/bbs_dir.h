// Temporary BBS directories, record builders and ways to run the tool in
// them: the built binary, or the run in a forked child with a fault plan.
#ifndef QUILLCOUNT_TESTS_SUPPORT_BBS_DIR_H_
#define QUILLCOUNT_TESTS_SUPPORT_BBS_DIR_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/fault_file_system.h"

namespace qc {
namespace test {

// What every run that gets past the command line writes first.
extern const std::string kBanner;
extern const char* const kUserBaseNames[3];  // USERS.BBS, LASTREAD.BBS, USERSXI.BBS
extern const char* const kBakNames[3];       // USERS.BAK, LASTREAD.BAK, USERSXI.BAK

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes.
class BbsDir {
 public:
  BbsDir();
  ~BbsDir();
  BbsDir(const BbsDir&) = delete;
  BbsDir& operator=(const BbsDir&) = delete;

  const std::string& path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;  // empty if missing
  bool Exists(const std::string& name) const;
  void Remove(const std::string& name) const;
  void MakeSubdir(const std::string& name) const;
  std::vector<std::string> List() const;  // sorted names, subdirectories too

 private:
  std::string path_;
};

// Deterministic pseudo-random bytes: the opaque parts of records.
std::string OpaqueBytes(size_t count, uint32_t seed);

struct UserFields {
  std::string name = "A User";
  std::string lastDate;  // empty: today's date
  uint8_t attribute = 0;
  uint8_t flags[4] = {0, 0, 0, 0};
  int16_t messages = 1;
  int16_t level = 20;
  int16_t calls = 1;
  uint32_t seed = 1;  // fills every byte nobody names
};
// 158 bytes of USERS.BBS.
std::string MakeUserRecord(const UserFields& fields);
// `count` users called `prefix` and their number, seeds from `firstSeed`
// on: every third (the first, the fourth, ...) at level 3, which Kil5
// deletes, the others at level 20.
std::vector<std::string> NumberedUsers(const std::string& prefix, uint32_t count,
                                       uint32_t firstSeed);
// A user who last called `daysAgo` days ago, with the flag bytes of sets A,
// C and D given; each gets a seed of its own.
UserFields UserCalled(const std::string& name, int daysAgo, int16_t level, int16_t calls,
                      int16_t messages, uint8_t attribute = 0, uint8_t flagA = 0,
                      uint8_t flagC = 0, uint8_t flagD = 0);

// Writes USERS.BBS from the records, and LASTREAD.BBS and USERSXI.BBS with
// one opaque record per user; a CONFIG.RA with an empty text path unless
// one is given.
void WriteUserBase(const BbsDir& dir, const std::vector<std::string>& userRecords);
std::string MakeConfig(const std::string& textPath);

// MM-DD-YY of the local date `days` days ago.
std::string DateDaysAgo(int days);

// Runs the built quillcount binary in `dir`; `setup` changes the child
// before the binary starts (see RunChild).
RunResult RunBinary(const BbsDir& dir, const std::vector<std::string>& words);
RunResult RunBinaryIn(const std::string& dir, const std::vector<std::string>& words,
                      const std::function<void()>& setup = nullptr);

// Under strace, in `dir`: the binary with `words`, strace's own options
// before them, killed by SIGALRM after 30 seconds. A sanitizer build's leak
// check cannot run under ptrace; everything else it checks still does.
RunResult RunUnderStrace(const BbsDir& dir, const std::vector<std::string>& options,
                         const std::vector<std::string>& words);

// A run as another user (uid and gid 1234, taken by root only) starts a copy
// of the binary in a directory anyone can search, made once per process and
// removed at its exit: the build tree may lie where only root can enter (a
// home directory, a `mktemp -d` directory). Why such a run cannot be made
// for `dir` here (not root, or the user cannot reach `dir` or the copy), or
// empty when it can.
std::string WhyNoRunAsOtherUser(const std::string& dir);
RunResult RunBinaryAsOtherUser(const std::string& dir, const std::vector<std::string>& words);

// Runs the tool in a forked child in `dir` on a fault file system over the
// POSIX one, with `plan` set and `hook` installed, so that file operations
// can be made to fail.
RunResult RunInChild(const BbsDir& dir, const std::vector<std::string>& words,
                     const FaultPlan& plan = FaultPlan(), TestHook hook = nullptr);
// Runs `work` in a forked child in `dir` the same way, given the fault file
// system; its value is the child's exit status, given after standard output
// is flushed.
using ChildWork = std::function<int(FaultFileSystem&)>;
RunResult RunInChild(const BbsDir& dir, const ChildWork& work,
                     const FaultPlan& plan = FaultPlan(), TestHook hook = nullptr);

// Bytes of a whole file.
std::string ReadFileBytes(const std::string& path);

// `words` followed by `more`: a command line from its parts.
std::vector<std::string> With(std::vector<std::string> words,
                              const std::vector<std::string>& more);
// How often `needle` occurs in `haystack`, overlaps counted.
size_t CountOf(const std::string& haystack, const std::string& needle);

}  // namespace test
}  // namespace qc

#endif  // QUILLCOUNT_TESTS_SUPPORT_BBS_DIR_H_
