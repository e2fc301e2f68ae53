/*
 * Builds throwaway user base directories for tests and runs the tool in them. The record builders
 * start from seeded pseudo-random bytes and then overwrite the fields they know, so the same
 * fields, date and seed give the same record. A test usually makes a BbsDir, fills it through
 * WriteUserBase, and then either starts the built binary or calls the tool's code in a forked
 * child over a fault file system. Both routes end in RunChild, which waits for the child, so the
 * lambdas here can capture locals by reference. Runs as another user share one copy of the binary,
 * made in the test process before it forks.
 */
#include "support/bbs_dir.h"

#include <dirent.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/posix_file_system.h"
#include "platform/screen.h"
#include "run/run.h"
#include "userbase/records.h"

namespace qc {
namespace test {

const std::string kBanner =
    "\r\n\r\n\t\tQUILLCOUNT - Call/ Message Ratio Checker - vers.: 2.0\r\n"
    "\t\t\t  Free Software - March 1991  \r\n";
const char* const kUserBaseNames[3] = {"USERS.BBS", "LASTREAD.BBS", "USERSXI.BBS"};
// Index i means the same file in both arrays, and in kStagedNames of the commit fixture, so loops
// can pair them by index; keep the orders equal.
const char* const kBakNames[3] = {"USERS.BAK", "LASTREAD.BAK", "USERSXI.BAK"};

namespace {

void RemoveTree(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link is unlinked itself and the tree it points to
  // stays untouched.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have taken permissions away from the directory; without this its entries could
    // not be listed or removed.
    chmod(path.c_str(), 0700);
    if (DIR* dir = opendir(path.c_str())) {
      while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        RemoveTree(path + "/" + name);
      }
      closedir(dir);
    }
    // rmdir takes an empty directory, so the entries have to go first.
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Stores the low byte first; offset + 1 must lie within bytes. The unsigned copy keeps the bit
// pattern of negative values: -2 becomes 0xFFFE and is stored as FE FF.
void WriteLe16(std::string& bytes, size_t offset, int16_t value) {
  uint16_t raw = static_cast<uint16_t>(value);
  bytes[offset] = static_cast<char>(raw & 0xFF);
  bytes[offset + 1] = static_cast<char>(raw >> 8);
}

}  // namespace

BbsDir::BbsDir() {
  std::string pattern = TempRoot() + "/qc-bbs-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable buffer ending in a null
  // byte rather than the string itself.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) abort();
  path_ = name.data();
}

BbsDir::~BbsDir() { RemoveTree(path_); }

void BbsDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string BbsDir::Read(const std::string& name) const { return ReadFileBytes(PathOf(name)); }

bool BbsDir::Exists(const std::string& name) const {
  struct stat st;
  // With lstat a link whose target is gone still counts as existing, which matters to tests that
  // check for leftover names.
  return lstat(PathOf(name).c_str(), &st) == 0;
}

void BbsDir::Remove(const std::string& name) const { RemoveTree(PathOf(name)); }

void BbsDir::MakeSubdir(const std::string& name) const { mkdir(PathOf(name).c_str(), 0755); }

std::vector<std::string> BbsDir::List() const {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path_.c_str())) {
    while (struct dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir gives no fixed order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

// The seed is scrambled by an odd multiplier modulo 2^32, so different seeds start from different
// states. Each step then shifts and xors the state and gives its top byte. A shorter count with
// the same seed gives a prefix of the longer result.
std::string OpaqueBytes(size_t count, uint32_t seed) {
  std::string bytes(count, '\0');
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x >> 24);
  }
  return bytes;
}

// User i gets seed firstSeed + i, so calls whose seed ranges overlap share opaque bytes: a count
// of 5 from 100 uses 100 to 104. With a count of 7, users 0, 3 and 6 get level 3.
std::vector<std::string> NumberedUsers(const std::string& prefix, uint32_t count,
                                       uint32_t firstSeed) {
  std::vector<std::string> users;
  for (uint32_t i = 0; i < count; ++i) {
    UserFields fields;
    fields.name = prefix + " " + std::to_string(i);
    fields.seed = firstSeed + i;
    fields.level = static_cast<int16_t>(i % 3 == 0 ? 3 : 20);
    users.push_back(MakeUserRecord(fields));
  }
  return users;
}

// Strings are stored as a length byte followed by characters. The name "A User" puts 6 in byte 0
// and its characters in bytes 1 to 6, while bytes 7 to 109 keep their seeded values. Other bytes
// not written here, such as 124 to 127, keep theirs too.
std::string MakeUserRecord(const UserFields& fields) {
  std::string bytes = OpaqueBytes(158, fields.seed);
  bytes[0] = static_cast<char>(fields.name.size());
  // Stopping at 109 characters keeps a long name out of byte 110, the length of the date.
  for (size_t i = 0; i < fields.name.size() && i < 109; ++i) bytes[1 + i] = fields.name[i];
  std::string date = fields.lastDate.empty() ? DateDaysAgo(0) : fields.lastDate;
  bytes[110] = static_cast<char>(date.size());
  // Eight characters fill bytes 111 to 118, right up to the attribute at 119.
  for (size_t i = 0; i < date.size() && i < 8; ++i) bytes[111 + i] = date[i];
  bytes[119] = static_cast<char>(fields.attribute);
  for (int i = 0; i < 4; ++i) bytes[120 + i] = static_cast<char>(fields.flags[i]);
  WriteLe16(bytes, 128, fields.messages);
  WriteLe16(bytes, 132, fields.level);
  WriteLe16(bytes, 134, fields.calls);
  return bytes;
}

UserFields UserCalled(const std::string& name, int daysAgo, int16_t level, int16_t calls,
                      int16_t messages, uint8_t attribute, uint8_t flagA, uint8_t flagC,
                      uint8_t flagD) {
  // The counter lasts for the whole process, so a user's opaque bytes depend on how many calls
  // came before. Tests should not expect fixed values for them.
  static uint32_t seed = 500;
  UserFields fields;
  fields.name = name;
  fields.lastDate = DateDaysAgo(daysAgo);
  fields.level = level;
  fields.calls = calls;
  fields.messages = messages;
  fields.attribute = attribute;
  // Index 1 is not a parameter and keeps its default of 0.
  fields.flags[0] = flagA;
  fields.flags[2] = flagC;
  fields.flags[3] = flagD;
  fields.seed = seed++;
  return fields;
}

void WriteUserBase(const BbsDir& dir, const std::vector<std::string>& userRecords) {
  std::string users, lastRead, usersExt;
  // The two companion files take alternate seeds: the first user gets 1000 and 1001, the second
  // 1002 and 1003. Position alone decides these bytes, whatever the user record holds.
  uint32_t seed = 1000;
  for (const std::string& record : userRecords) {
    users += record;
    lastRead += OpaqueBytes(400, seed++);
    usersExt += OpaqueBytes(253, seed++);
  }
  dir.Write("USERS.BBS", users);
  dir.Write("LASTREAD.BBS", lastRead);
  dir.Write("USERSXI.BBS", usersExt);
  // A test that needs its own configuration can write it before or after this call, since an
  // existing file is kept.
  if (!dir.Exists("CONFIG.RA")) dir.Write("CONFIG.RA", MakeConfig(""));
}

std::string MakeConfig(const std::string& textPath) {
  std::string bytes = OpaqueBytes(1024, 77);
  bytes[812] = static_cast<char>(textPath.size());
  // The path fills at most bytes 813 to 869, after its length at 812; the rest of the 1024 bytes
  // stay opaque.
  for (size_t i = 0; i < textPath.size() && i < 57; ++i) bytes[813 + i] = textPath[i];
  return bytes;
}

// The clock is read at each call, so dates taken on either side of midnight differ by a day.
std::string DateDaysAgo(int days) { return LastDateDaysAgo(time(nullptr), days); }

RunResult RunBinaryIn(const std::string& dir, const std::vector<std::string>& words,
                      const std::function<void()>& setup) {
  std::vector<std::string> argv = {QUILLCOUNT_BINARY};
  argv.insert(argv.end(), words.begin(), words.end());
  return RunChild(dir, setup, [&argv] { return Exec(argv); });
}

namespace {

constexpr uid_t kOtherUser = 1234;

void BecomeOtherUser() {
  // Groups go first and the user last: once setuid has given up root, the process may no longer
  // change its groups. _exit skips the exit handlers inherited from the test process, and 120
  // tells the parent that the switch failed.
  if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) {
    _exit(120);
  }
}

// The copy of the binary another user can start: empty when it could not
// be made.
class ReachableBinary {
 public:
  ReachableBinary() : owner_(getpid()) {
    std::string pattern = TempRoot() + "/qc-bin-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return;
    // Set before the copy is tried, so the destructor also removes the directory of a failed
    // attempt.
    dir_ = name.data();
    const std::string copy = dir_ + "/quillcount";
    std::ifstream in(QUILLCOUNT_BINARY, std::ios::binary);
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // Closing before the check brings out write errors that were still buffered. It also matters
    // for starting the copy, as Linux refuses to execute a file that is open for writing.
    out.close();
    // mkdtemp makes the directory with mode 0700, so both it and the copy must be opened to other
    // users. path_ stays empty unless every step worked.
    if (!in || !out || chmod(copy.c_str(), 0755) != 0 || chmod(dir_.c_str(), 0755) != 0) return;
    path_ = copy;
  }
  ~ReachableBinary() {
    // A forked child that ends through exit() leaves the copy to the tests.
    if (getpid() == owner_ && !dir_.empty()) RemoveTree(dir_);
  }
  const std::string& path() const { return path_; }

 private:
  pid_t owner_;
  std::string dir_;
  std::string path_;
};

const std::string& ReachableBinaryPath() {
  // Made on the first call and destroyed at process exit. Both callers reach this before forking,
  // so the test process is the owner and later children find the same copy.
  static const ReachableBinary binary;
  return binary.path();
}

}  // namespace

std::string WhyNoRunAsOtherUser(const std::string& dir) {
  if (geteuid() != 0) return "only root can run the tool as another user";
  const std::string& binary = ReachableBinaryPath();
  if (binary.empty()) return "no copy of the binary could be made under " + TempRoot();
  // The probe takes the other identity in a child because the change cannot be undone. setuid by
  // root changes the real user as well, which is the one access checks.
  const RunResult reach = RunChild(std::string(), nullptr, [&] {
    BecomeOtherUser();
    if (access(binary.c_str(), X_OK) != 0) return 1;
    return access(dir.c_str(), X_OK) == 0 ? 0 : 2;
  });
  switch (reach.status) {
    case 0: return std::string();
    case 1: return "user " + std::to_string(kOtherUser) + " cannot start " + binary;
    case 2: return "user " + std::to_string(kOtherUser) + " cannot enter " + dir;
    // Covers status 120 from BecomeOtherUser, and also a child ended by a signal.
    default: return "user " + std::to_string(kOtherUser) + " could not be taken";
  }
}

// Ask WhyNoRunAsOtherUser first: without a copy, the program name here is empty.
RunResult RunBinaryAsOtherUser(const std::string& dir, const std::vector<std::string>& words) {
  std::vector<std::string> argv = {ReachableBinaryPath()};
  argv.insert(argv.end(), words.begin(), words.end());
  return RunChild(dir, BecomeOtherUser, [&argv] { return Exec(argv); });
}

RunResult RunUnderStrace(const BbsDir& dir, const std::vector<std::string>& options,
                         const std::vector<std::string>& words) {
  std::vector<std::string> argv = {"strace"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(QUILLCOUNT_BINARY);
  argv.insert(argv.end(), words.begin(), words.end());
  return RunChild(dir.path(), [] {
    // A pending alarm survives exec, so the limit still holds for the program that replaces this
    // child.
    alarm(30);
    const char* asan = getenv("ASAN_OPTIONS");
    // Appended last so that it wins over an earlier setting of the same option: "verbosity=1"
    // becomes "verbosity=1:detect_leaks=0". The change stays in the child's environment.
    const std::string more = std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
    setenv("ASAN_OPTIONS", more.c_str(), 1);
  }, [&argv] { return Exec(argv); });
}

RunResult RunBinary(const BbsDir& dir, const std::vector<std::string>& words) {
  return RunBinaryIn(dir.path(), words);
}

RunResult RunInChild(const BbsDir& dir, const std::vector<std::string>& words,
                     const FaultPlan& plan, TestHook hook) {
  // Calls the tool's entry function directly instead of executing the binary, which is what lets
  // the fault file system stand between the tool and the disk.
  return RunInChild(dir, [&words](FaultFileSystem& fs) { return RunQuillcount(words, fs); }, plan,
                    hook);
}

RunResult RunInChild(const BbsDir& dir, const ChildWork& work, const FaultPlan& plan,
                     TestHook hook) {
  return RunChild(dir.path(), nullptr, [&] {
    PosixFileSystem posix;
    FaultFileSystem fs(posix, plan);
    fs.SetHook(hook);
    fs.RequireSignalsHeldAtRenames(true);
    const int status = work(fs);
    StdoutFlush();
    return status;
  });
}

// A file that cannot be opened gives an empty string, just like an empty file; use Exists to tell
// them apart.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> With(std::vector<std::string> words,
                              const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// The search resumes one character after each match, so "aa" occurs twice in "aaa". An empty
// needle matches at each position and at the end, giving 4 for "aaa".
size_t CountOf(const std::string& haystack, const std::string& needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace test
}  // namespace qc
