// The shipped systemd service is hardened without keeping the night from
// its work: its system call filter, as systemd reads it, lets through every
// call that nights of the program make (traced with strace), and the README
// gives the exposure that systemd-analyze security finds for the unit.
#include <signal.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/child.h"
#include "support/lines.h"

namespace qc {
namespace test {
namespace {

std::string SourceFile(const std::string& name) {
  return ReadFileBytes(std::string(QUILLCOUNT_SOURCE_DIR) + "/" + name);
}

// The words of a space-separated list.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
    const size_t end = text.find_first_of(" \t", at);
    words.push_back(text.substr(at, end == std::string::npos ? end : end - at));
    at = end;
  }
  return words;
}

// The system calls a name of a filter stands for: a call itself, or a
// group (@name) as systemd-analyze lists it, its groups followed.
const std::set<std::string>& CallsOf(const std::string& name) {
  static std::map<std::string, std::set<std::string>> known;
  auto found = known.find(name);
  if (found != known.end()) return found->second;
  std::set<std::string> calls;
  if (name.empty() || name[0] != '@') {
    calls.insert(name);
  } else {
    const RunResult listed = RunProgram({"systemd-analyze", "syscall-filter", name});
    EXPECT_EQ(listed.status, 0) << name << ": " << listed.err;
    const std::vector<std::string> lines = LfLines(listed.out);
    for (size_t i = 1; i < lines.size(); ++i) {  // the first line is the group's name
      const std::vector<std::string> entry = Words(lines[i]);
      if (entry.empty() || entry[0][0] == '#') continue;
      const std::set<std::string>& inner = CallsOf(entry[0]);
      calls.insert(inner.begin(), inner.end());
    }
    EXPECT_FALSE(calls.empty()) << name;
  }
  return known[name] = calls;
}

// The calls a unit's SystemCallFilter= lines allow, in their order: the
// first (an allow list) sets them, each later one adds or (~) takes away.
std::set<std::string> AllowedCalls(const std::string& unit) {
  std::set<std::string> allowed;
  bool first = true;
  for (const std::string& line : LfLines(unit)) {
    if (line.rfind("SystemCallFilter=", 0) != 0) continue;
    std::string value = line.substr(17);
    const bool deny = !value.empty() && value[0] == '~';
    if (deny) value = value.substr(1);
    EXPECT_FALSE(first && deny) << "the first filter is an allow list";
    first = false;
    for (const std::string& name : Words(value)) {
      for (const std::string& call : CallsOf(name)) {
        if (deny) {
          allowed.erase(call);
        } else {
          allowed.insert(call);
        }
      }
    }
  }
  return allowed;
}

// The calls named in a log of `strace -f`: "PID name(...".
std::set<std::string> CallsInTrace(const std::string& trace) {
  static const std::regex call(R"(^[0-9]+ +([a-z0-9_]+)\()");
  std::set<std::string> calls;
  for (const std::string& line : LfLines(trace)) {
    std::smatch match;
    if (std::regex_search(line, match, call)) calls.insert(match[1].str());
  }
  return calls;
}

TEST(HardenedUnit, TheSystemCallFilterLetsEveryCallOfTheNightsThrough) {
  if (!HaveProgram("strace")) GTEST_SKIP() << "needs strace";
  if (!HaveProgram("systemd-analyze")) GTEST_SKIP() << "needs systemd-analyze (package systemd)";
  const std::set<std::string> allowed =
      AllowedCalls(SourceFile("examples/systemd/quillcount.service"));
  // What the filter is for, and what a night must have.
  for (const char* kept : {"setuid", "setgroups", "setrlimit"}) EXPECT_EQ(allowed.count(kept), 0u) << kept;
  for (const char* needed : {"renameat2", "flock", "fsync", "fchown"}) {
    EXPECT_EQ(allowed.count(needed), 1u) << needed;
  }

  BbsDir dir;
  const RunResult made = RunProgram({SAMPLE_GENERATOR, dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string trace = TempRoot() + "/qc-unit-trace-" + std::to_string(getpid());
  std::set<std::string> called;
  // A dry run, a night that swaps, --restore, a night stopped by the guard,
  // a night killed in its swap (as its fourth rename starts) and the night
  // that completes that swap.
  const std::vector<std::string> night = {"Kil5", "Log", "--quiet"};
  const struct {
    std::vector<std::string> words;
    const char* inject;
    int status;
  } nights[] = {
      {With(night, {"--dry-run"}), nullptr, 0}, {night, nullptr, 0},
      {{"--restore"}, nullptr, 0},              {With(night, {"--max-delete=0"}), nullptr, 1},
      {night, "inject=renameat2:signal=SIGKILL:when=4", 128 + SIGKILL},
      {night, nullptr, 0},
  };
  for (const auto& n : nights) {
    std::vector<std::string> options = {"-f", "-qq", "-o", trace};
    if (n.inject) options.insert(options.end(), {"-e", n.inject});
    const RunResult run = RunUnderStrace(dir, options, n.words);
    EXPECT_EQ(run.status, n.status) << run.out;
    const std::set<std::string> calls = CallsInTrace(ReadFileBytes(trace));
    EXPECT_GT(calls.count("openat"), 0u) << "no call traced";
    called.insert(calls.begin(), calls.end());
  }
  unlink(trace.c_str());
  for (const std::string& call : called) EXPECT_EQ(allowed.count(call), 1u) << call << " is filtered out";
}

TEST(HardenedUnit, TheReadmeGivesTheExposureSystemdAnalyzeFinds) {
  if (!HaveProgram("systemd-analyze")) GTEST_SKIP() << "needs systemd-analyze (package systemd)";
  BbsDir dir;
  dir.Write("quillcount.service", SourceFile("examples/systemd/quillcount.service"));
  const RunResult security = RunProgram(
      {"systemd-analyze", "security", "--offline=yes", dir.PathOf("quillcount.service")});
  if (security.err.find("--offline") != std::string::npos) {
    GTEST_SKIP() << "this systemd-analyze has no --offline: " << security.err;
  }
  std::smatch match;
  const std::regex overall(R"(Overall exposure level for quillcount\.service: ([0-9.]+ [A-Z]+))");
  ASSERT_TRUE(std::regex_search(security.out, match, overall)) << security.out << security.err;
  const std::string exposure = match[1].str();
  const std::string readme = SourceFile("README.md");
  EXPECT_NE(readme.find("`systemd-analyze security --offline=yes quillcount.service` rates it " +
                        exposure),
            std::string::npos)
      << "systemd-analyze finds " << exposure;
}

}  // namespace
}  // namespace test
}  // namespace qc
