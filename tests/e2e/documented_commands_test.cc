// The commands that README.md and the examples give a sysop work as
// written: the crontab lines as cron splits them (and the nightly one run on
// the sample, and the zgrep line over rotated logs), the systemd unit's
// ExecStart= as systemd reads it (and systemd-analyze verify where it is
// installed), the logrotate example rotating a log, the bulletin preview
// sending no control byte to the terminal, and make-sample-bbs making its
// directory.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/lines.h"
#include "support/child.h"

namespace qc {
namespace test {
namespace {

std::string Source(const std::string& name) {
  return ReadFileBytes(std::string(QUILLCOUNT_SOURCE_DIR) + "/" + name);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A crontab line as cron takes it apart (crontab(5)): five time fields, then
// the command up to the first % that no backslash escapes; \% is a plain %,
// any other backslash stays; what follows that first % is the command's
// standard input, each further % a newline.
struct CronEntry {
  std::string command;
  std::string input;
  bool hasInput = false;
};

CronEntry SplitAsCron(const std::string& line) {
  size_t at = 0;
  for (int field = 0; field < 5; ++field) {
    at = line.find_first_not_of(" \t", at);
    at = line.find_first_of(" \t", at);
  }
  at = line.find_first_not_of(" \t", at);
  CronEntry entry;
  bool escaped = false;
  for (; at != std::string::npos && at < line.size(); ++at) {
    const char c = line[at];
    if (escaped) {
      escaped = false;
      if (c == '%') {
        entry.command.back() = '%';
        continue;
      }
    } else if (c == '%') {
      entry.hasInput = true;
      entry.input = ReplaceAll(line.substr(at + 1), "%", "\n");
      break;
    } else if (c == '\\') {
      escaped = true;
    }
    entry.command += c;
  }
  return entry;
}

// Every crontab line of the README (its ```cron blocks) and of the examples'
// README (the indented lines that begin with five time fields).
std::vector<std::string> CrontabLines() {
  std::vector<std::string> found;
  bool inCron = false;
  for (const std::string& line : LfLines(Source("README.md"))) {
    if (line.rfind("```", 0) == 0) {
      inCron = line == "```cron";
    } else if (inCron && !line.empty()) {
      found.push_back(line);
    }
  }
  const std::regex timeFields(R"(^\s+([0-9*/,-]+\s+){5}\S.*)");
  for (const std::string& line : LfLines(Source("examples/README"))) {
    if (std::regex_match(line, timeFields)) found.push_back(line);
  }
  return found;
}

// The words the nightly examples give quillcount, whatever runs them.
const std::vector<std::string> kNightlyWords = {
    "Ram3", "Llow10", "Lnor20", "Lvip50", "FnorD4", "FlowC5",
    "Del30", "Kil5", "Log", "--max-delete=5%", "--keep=7", "--quiet"};

std::string OnePerLine(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += word + "\n";
  return text;
}

TEST(CronLine, SplitsAsCrontab5Says) {
  const struct {
    const char* line;
    const char* command;
    bool hasInput;
    const char* input;
  } cases[] = {
      {"30 4 * * * run --max-delete=5% >>log 2>&1", "run --max-delete=5", true, " >>log 2>&1"},
      {"30 4 * * * run --max-delete=5\\% >>log 2>&1", "run --max-delete=5% >>log 2>&1", false, ""},
      {"0 4 * * *\tprintf 'a\\tb'", "printf 'a\\tb'", false, ""},
      {"0 4 * * * mail x%line one%line two", "mail x", true, "line one\nline two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const CronEntry entry = SplitAsCron(c.line);
    EXPECT_EQ(entry.command, c.command);
    EXPECT_EQ(entry.hasInput, c.hasInput);
    EXPECT_EQ(entry.input, c.input);
  }
}

// Each documented crontab line feeds nothing to standard input; the nightly
// one, run by the shell as cron runs it (with a stand-in that prints its
// words for the binary), gives quillcount the intended words, --max-delete=5%
// intact, and sends both output streams to quillcount.out.
TEST(CronLine, DocumentedLinesGiveTheIntendedCommand) {
  const std::vector<std::string> lines = CrontabLines();
  ASSERT_GE(lines.size(), 3u) << "the nightly line and the flock lines of README.md, and the "
                                 "nightly line of examples/README";
  int nightly = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const CronEntry entry = SplitAsCron(line);
    EXPECT_FALSE(entry.hasInput) << "a plain % ends the command; standard input: " << entry.input;
    if (entry.command.find("/usr/bin/quillcount ") == std::string::npos) continue;
    ++nightly;

    BbsDir dir;
    dir.Write("quillcount", "#!/bin/sh\nprintf '%s\\n' \"$@\"\necho 'to standard error' >&2\n");
    ASSERT_EQ(chmod(dir.PathOf("quillcount").c_str(), 0755), 0);
    std::string command = entry.command;
    ASSERT_EQ(command.rfind("cd /srv/bbs && /usr/bin/quillcount ", 0), 0u);
    command = ReplaceAll(command, "cd /srv/bbs", "cd '" + dir.path() + "'");
    command = ReplaceAll(command, "/usr/bin/quillcount", "./quillcount");
    const RunResult run = RunProgram({"/bin/sh", "-c", command});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "") << "cron would mail this";
    EXPECT_EQ(dir.Read("quillcount.out"), OnePerLine(kNightlyWords) + "to standard error\n");
  }
  EXPECT_EQ(nightly, 2) << "README.md and examples/README each give the nightly line";
}

// The README's nightly crontab line itself, as the shell gets it from cron,
// on the sample: a fresh sample stops at the guard (status 1, every file as
// it was), and after the demo's run (which deleted the sample's doomed
// users) the same line swaps (status 0). The log holds no line per user,
// each night ends with its dated outcome line, and the README's grep counts
// the two nights.
TEST(CronLine, NightlyLineRunsOnTheSample) {
  std::vector<std::string> nightlies;
  for (const std::string& line : CrontabLines()) {
    const std::string command = SplitAsCron(line).command;
    if (command.rfind("cd /srv/bbs && /usr/bin/quillcount ", 0) == 0) nightlies.push_back(command);
  }
  ASSERT_EQ(nightlies.size(), 2u) << "README.md and examples/README each give the nightly line";
  const std::regex outcome(R"(20[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )"
                           R"(quillcount: [^\r\n]* \(status ([0-9]+)\))");
  for (const std::string& nightly : nightlies) {
    SCOPED_TRACE(nightly);
    BbsDir dir;
    RunResult made = RunProgram({SAMPLE_GENERATOR, dir.path()});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string command = ReplaceAll(nightly, "cd /srv/bbs", "cd '" + dir.path() + "'");
    command = ReplaceAll(command, "/usr/bin/quillcount", QUILLCOUNT_BINARY);

    const std::string users = dir.Read("USERS.BBS");
    RunResult first = RunProgram({"/bin/sh", "-c", command});
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.out + first.err, "") << "cron would mail this";
    const std::string firstLog = dir.Read("quillcount.out");
    EXPECT_NE(firstLog.find("This run would delete 4 of 21 users, more than --max-delete=5%"),
              std::string::npos) << firstLog;
    EXPECT_EQ(dir.Read("USERS.BBS"), users);
    EXPECT_FALSE(dir.Exists("USERS.BAK"));

    RunResult demo = RunBinary(dir, {"Ram3", "Llow10", "Lnor20", "Lvip50", "FnorD4", "FlowC5",
                                     "Del30", "Kil5", "Log"});
    ASSERT_EQ(demo.status, 0) << demo.out;
    RunResult second = RunProgram({"/bin/sh", "-c", command});
    EXPECT_EQ(second.status, 0);
    const std::string log = dir.Read("quillcount.out");
    ASSERT_GT(log.size(), firstLog.size());
    const std::string secondLog = log.substr(firstLog.size());

    for (const auto& night : {std::make_pair(firstLog, 1), std::make_pair(secondLog, 0)}) {
      SCOPED_TRACE(night.first);
      ASSERT_FALSE(night.first.empty());
      EXPECT_EQ(night.first.back(), '\n');
      const size_t lastStart = night.first.rfind('\n', night.first.size() - 2) + 1;
      const std::string last = night.first.substr(lastStart, night.first.size() - 1 - lastStart);
      std::smatch match;
      ASSERT_TRUE(std::regex_match(last, match, outcome)) << last;
      EXPECT_EQ(match[1].str(), std::to_string(night.second));
      for (const char* name : {"Marta Lindqvist", "Lurking Larry", "Ada Quickpost"}) {
        EXPECT_EQ(night.first.find(name), std::string::npos) << "a line per user: " << name;
      }
    }
    RunResult counted = RunProgram(
        {"/bin/sh", "-c", "cd '" + dir.path() + "' && grep -c '^20[0-9][0-9]-' quillcount.out"});
    EXPECT_EQ(counted.out, "2\n") << log;
  }
}

// The README's zgrep line over a log rotated as the logrotate example
// rotates it (the newest old log plain, older ones gzipped): it counts the
// nights of every file, and without its `| wc -l` lists their outcome
// lines, whatever else the nights wrote.
TEST(RotatedLogs, TheReadmesZgrepCountsTheNightsOfEveryLog) {
  if (!HaveProgram("zgrep")) GTEST_SKIP() << "zgrep is not installed (package gzip)";
  const std::smatch found = [] {
    static const std::string readme = Source("README.md");
    std::smatch match;
    std::regex_search(readme, match, std::regex("`(zgrep [^`]*\\| wc -l)`"));
    return match;
  }();
  ASSERT_FALSE(found.empty()) << "README.md gives no zgrep ... | wc -l line";
  const std::string count = found[1].str();
  const std::string list = count.substr(0, count.rfind(" | wc -l"));

  BbsDir dir;
  RunResult made = RunProgram({SAMPLE_GENERATOR, dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  // Five nights as the crontab line logs them, standard error after standard
  // output: dry runs and swaps with a line per user, a guard that stops.
  std::vector<std::string> nights;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"Kil5", "--dry-run"}, {"Kil5", "Log"}, {"Kil5", "--max-delete=0"},
        {"Del30", "Kil5"}, {"Kil5", "Log", "--quiet"}}) {
    const RunResult night = RunBinary(dir, words);
    nights.push_back(night.out + night.err);
  }
  dir.Write("quillcount.out.2", nights[0] + nights[1]);
  ASSERT_EQ(RunProgram({"gzip", "-9", dir.PathOf("quillcount.out.2")}).status, 0);
  dir.Write("quillcount.out.1", nights[2]);
  dir.Write("quillcount.out", nights[3] + nights[4]);

  const RunResult counted = RunProgram({"/bin/sh", "-c", "cd '" + dir.path() + "' && " + count});
  EXPECT_EQ(counted.status, 0) << counted.err;
  EXPECT_EQ(counted.out, "5\n");
  const RunResult listed =
      RunProgram({"/bin/sh", "-c", "cd '" + dir.path() + "' && " + list + " | sort"});
  const std::regex outcome(R"(20[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )"
                           R"(quillcount: [^\r\n]* \(status [0-9]+\))");
  const std::vector<std::string> lines = LfLines(listed.out);
  ASSERT_EQ(lines.size(), 5u) << listed.out;
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(std::regex_match(lines[i], outcome)) << lines[i];
}

// ExecStart= of a unit as systemd reads it (systemd.service(5),
// systemd.unit(5)): words split at blanks, then in each word %% is a
// percent sign and % with another character a specifier. The units here
// use no quotes and no specifier, so any % left alone is a fault.
struct ExecLine {
  std::vector<std::string> words;
  std::string fault;
};

ExecLine ReadExecStart(const std::string& value) {
  ExecLine exec;
  if (value.find_first_of("\"'\\;") != std::string::npos) {
    exec.fault = "quotes, escapes or ; need systemd's full rules";
    return exec;
  }
  size_t at = 0;
  while ((at = value.find_first_not_of(" \t", at)) != std::string::npos) {
    const size_t end = value.find_first_of(" \t", at);
    const std::string raw = value.substr(at, end == std::string::npos ? end : end - at);
    std::string word;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '%') {
        word += raw[i];
      } else if (i + 1 < raw.size() && raw[i + 1] == '%') {
        word += '%';
        ++i;
      } else {
        exec.fault = "specifier %" + raw.substr(i + 1, 1) + " in " + raw;
        return exec;
      }
    }
    exec.words.push_back(word);
    at = end;
  }
  return exec;
}

TEST(SystemdUnit, ExecStartReadsAsSystemdReadsIt) {
  const struct {
    const char* value;
    std::vector<std::string> words;
    bool fault;
  } cases[] = {
      {"/usr/bin/q Log --max-delete=5%% --quiet", {"/usr/bin/q", "Log", "--max-delete=5%", "--quiet"}, false},
      {"/usr/bin/q --max-delete=5% --quiet", {}, true},
      {"/usr/bin/q --max-delete=5%", {}, true},
      {"/usr/bin/q --text-dir=%h/txt", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const ExecLine exec = ReadExecStart(c.value);
    EXPECT_EQ(!exec.fault.empty(), c.fault) << exec.fault;
    if (!c.fault) {
      EXPECT_EQ(exec.words, c.words);
    }
  }
}

std::string ExecStartOf(const std::string& unit) {
  std::string value;
  int count = 0;
  for (const std::string& line : LfLines(unit)) {
    if (line.rfind("ExecStart=", 0) == 0) {
      value = line.substr(10);
      ++count;
    }
  }
  EXPECT_EQ(count, 1) << "one ExecStart= line";
  return value;
}

TEST(SystemdUnit, ServiceGivesTheIntendedCommand) {
  const ExecLine exec = ReadExecStart(ExecStartOf(Source("examples/systemd/quillcount.service")));
  ASSERT_EQ(exec.fault, "");
  std::vector<std::string> expected = {"/usr/bin/quillcount"};
  expected.insert(expected.end(), kNightlyWords.begin(), kNightlyWords.end());
  EXPECT_EQ(exec.words, expected);
}

// systemd's own check of the service and the timer, with the built binary in
// place of /usr/bin/quillcount (it must be executable) and the source's man
// page where man(1) finds it (Documentation=man:quillcount(1)).
TEST(SystemdUnit, ServiceAndTimerPassSystemdAnalyzeVerify) {
  if (!HaveProgram("systemd-analyze")) {
    GTEST_SKIP() << "systemd-analyze is not installed (package systemd); the ExecStart= line is "
                    "checked by ServiceGivesTheIntendedCommand";
  }
  if (!HaveProgram("man")) GTEST_SKIP() << "man is not installed: Documentation= cannot be checked";
  BbsDir dir;
  dir.MakeSubdir("man");
  dir.MakeSubdir("man/man1");
  dir.Write("man/man1/quillcount.1", ReadFileBytes(QUILLCOUNT_MAN_PAGE));
  const std::string service = Source("examples/systemd/quillcount.service");
  ASSERT_NE(service.find("ExecStart=/usr/bin/quillcount "), std::string::npos);
  dir.Write("quillcount.service",
            ReplaceAll(service, "ExecStart=/usr/bin/quillcount ",
                       std::string("ExecStart=") + QUILLCOUNT_BINARY + " "));
  dir.Write("quillcount.timer", Source("examples/systemd/quillcount.timer"));
  const RunResult verify =
      RunProgram({"env", "MANPATH=" + dir.PathOf("man"), "systemd-analyze", "verify", "--man=yes",
                  dir.PathOf("quillcount.service"), dir.PathOf("quillcount.timer")});
  EXPECT_EQ(verify.status, 0);
  EXPECT_EQ(verify.out + verify.err, "");
}

// The logrotate example on a log of its own: two rotations, the first old
// log kept plain (delaycompress), the one before it gzipped, a fresh empty
// log with the mode the example gives.
TEST(LogrotateExample, RotatesTheNightlyLog) {
  std::string logrotate = "/usr/sbin/logrotate";
  if (access(logrotate.c_str(), X_OK) != 0) {
    if (!HaveProgram("logrotate")) GTEST_SKIP() << "logrotate is not installed";
    logrotate = "logrotate";
  }
  const passwd* user = getpwuid(geteuid());
  const group* grp = getgrgid(getegid());
  ASSERT_TRUE(user && grp);
  BbsDir dir;
  std::string config = Source("examples/logrotate/quillcount.logrotate");
  ASSERT_NE(config.find("/srv/bbs/quillcount.out {"), std::string::npos);
  ASSERT_NE(config.find("su bbs bbs\n"), std::string::npos);
  ASSERT_NE(config.find("create 0640 bbs bbs\n"), std::string::npos);
  config = ReplaceAll(config, "/srv/bbs/", dir.path() + "/");
  config = ReplaceAll(config, " bbs bbs\n", std::string(" ") + user->pw_name + " " + grp->gr_name + "\n");
  dir.Write("quillcount.logrotate", config);
  // logrotate passes over a configuration that others may write.
  ASSERT_EQ(chmod(dir.PathOf("quillcount.logrotate").c_str(), 0644), 0);
  auto rotate = [&] {
    return RunProgram({logrotate, "--force", "--state", dir.PathOf("state"),
                       dir.PathOf("quillcount.logrotate")});
  };

  dir.Write("quillcount.out", "night 1\n");
  RunResult first = rotate();
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out + first.err, "");
  EXPECT_EQ(dir.Read("quillcount.out.1"), "night 1\n");
  struct stat fresh;
  ASSERT_EQ(stat(dir.PathOf("quillcount.out").c_str(), &fresh), 0);
  EXPECT_EQ(fresh.st_size, 0);
  EXPECT_EQ(fresh.st_mode & 07777, 0640u);

  dir.Write("quillcount.out", "night 2\n");
  RunResult second = rotate();
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out + second.err, "");
  EXPECT_EQ(dir.Read("quillcount.out.1"), "night 2\n");
  RunResult older = RunProgram({"gzip", "-dc", dir.PathOf("quillcount.out.2.gz")});
  EXPECT_EQ(older.status, 0);
  EXPECT_EQ(older.out, "night 1\n");
}

// The README's preview commands, run on the bulletins of the sample: what
// reaches the terminal is UTF-8 with no control byte but CR, LF and (for
// the colours) ESC, though the bulletins hold 0x0B and 0x01.
TEST(BulletinPreview, SendsNoControlByteToTheTerminal) {
  BbsDir dir;
  RunResult made = RunProgram({SAMPLE_GENERATOR, dir.path()});
  ASSERT_EQ(made.status, 0) << made.err;
  RunResult run = RunBinary(dir, {"Ram3", "Llow10", "Lnor20", "Lvip50", "FnorD4", "FlowC5"});
  ASSERT_EQ(run.status, 0) << run.out;
  for (const char* name : {"quills.asc", "quills.ans"}) {
    EXPECT_NE(dir.Read(name).find('\x0B'), std::string::npos) << name << " has lost its 0x0B";
  }

  std::vector<std::string> commands;
  bool inSection = false, inBlock = false;
  for (const std::string& line : LfLines(Source("README.md"))) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Previewing the bulletins";
    if (!inSection) continue;
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock;
    } else if (inBlock) {
      commands.push_back(line);
    }
  }
  ASSERT_EQ(commands.size(), 2u);
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    RunResult preview = RunProgram({"/bin/sh", "-c", "cd '" + dir.path() + "' && " + command});
    EXPECT_EQ(preview.status, 0) << preview.err;
    EXPECT_EQ(preview.err, "");
    EXPECT_NE(preview.out.find("\xE2\x94\x82"), std::string::npos) << "a box line, in UTF-8";
    for (unsigned char c : preview.out) {
      const bool allowed = c >= 0x20 ? c != 0x7F : c == '\r' || c == '\n' || c == 0x1B;
      EXPECT_TRUE(allowed) << "control byte " << static_cast<int>(c) << " reaches the terminal";
      if (!allowed) break;
    }
  }
}

// The README's fresh sample (rm -rf sample-run && build/make-sample-bbs
// sample-run) and a deeper missing path: the generator makes the
// directories; a path through a plain file is refused with its name.
TEST(SampleGenerator, MakesItsDirectoryAsMkdirPWould) {
  BbsDir dir;
  for (const std::string& target : {dir.PathOf("sample-run"), dir.PathOf("a/b//c/")}) {
    SCOPED_TRACE(target);
    RunResult made = RunProgram({SAMPLE_GENERATOR, target});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(ReadFileBytes(target + "/USERS.BBS").size(), 21u * 158u);
    EXPECT_EQ(ReadFileBytes(target + "/CONFIG.RA").size(), 2048u);
  }
  dir.Write("plain", "x");
  RunResult refused = RunProgram({SAMPLE_GENERATOR, dir.PathOf("plain/bbs")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(dir.PathOf("plain") + ": Not a directory"), std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace test
}  // namespace qc
