// The generators of user bases as a sysop or a script calls them: --help
// shows the usage and makes nothing, a word that looks like an option is
// never taken for a directory, and the directory to write is made with its
// missing parents.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/child.h"

namespace qc {
namespace test {
namespace {

TEST(ToolArgs, HelpAndOptionLikeWordsMakeNoDirectory) {
  const struct {
    const char* tool;
    std::vector<std::string> args;
    int status;
    bool usageOnStdout;  // otherwise on standard error
  } cases[] = {
      {SAMPLE_GENERATOR, {"--help"}, 0, true},
      {SAMPLE_GENERATOR, {"-h"}, 0, true},
      {SAMPLE_GENERATOR, {"--dir"}, 2, false},
      {SAMPLE_GENERATOR, {"-"}, 2, false},
      {SAMPLE_GENERATOR, {}, 2, false},
      {SAMPLE_GENERATOR, {"a", "b"}, 2, false},
      {BENCH_GENERATOR, {"--help"}, 0, true},
      {BENCH_GENERATOR, {"-x", "10"}, 2, false},
      {BENCH_GENERATOR, {"d"}, 2, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {c.tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const std::string& word : argv) line += word + " ";
    SCOPED_TRACE(line);
    BbsDir cwd;
    const RunResult run = RunChild(cwd.path(), nullptr, [&argv] { return Exec(argv); });
    EXPECT_EQ(run.status, c.status);
    const std::string& usage = c.usageOnStdout ? run.out : run.err;
    EXPECT_EQ(usage.rfind("usage: ", 0), 0u) << run.out << run.err;
    EXPECT_TRUE(cwd.List().empty()) << cwd.List()[0] << " was made";
  }
}

// Both generators make the directory they are given, parents too, and
// write the user base there.
TEST(ToolArgs, GeneratorsMakeTheirDirectoryWithItsParents) {
  BbsDir root;
  const std::string sample = root.path() + "/new/sample";
  const std::string bench = root.path() + "/other/bench";
  ASSERT_EQ(RunProgram({SAMPLE_GENERATOR, sample}).status, 0);
  const RunResult made = RunProgram({BENCH_GENERATOR, bench, "1000"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(ReadFileBytes(sample + "/USERS.BBS").size(), 21u * 158);
  EXPECT_EQ(ReadFileBytes(bench + "/USERS.BBS").size(), 1000u * 158);
  EXPECT_EQ(ReadFileBytes(bench + "/USERSXI.BBS").size(), 1000u * 253);

  // A file where the directory belongs is said, not written through.
  root.Write("plain", "x");
  const RunResult refused = RunProgram({BENCH_GENERATOR, root.path() + "/plain/bench", "10"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("make-bench-bbs: cannot create directory " + root.path() +
                             "/plain: Not a directory"),
            std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace test
}  // namespace qc
