// The man page's layout as a reader meets it: its sections in the order of
// man-pages(7), every rendered line (the examples included) within 80
// columns, and the sections that must hold certain things holding them.
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_dir.h"
#include "support/lines.h"

namespace qc {
namespace test {
namespace {

// man-pages(7): the sections of a page, in the order they come.
const char* const kSectionOrder[] = {
    "NAME",       "SYNOPSIS",       "CONFIGURATION", "DESCRIPTION", "OPTIONS",  "EXIT STATUS",
    "RETURN VALUE", "ERRORS",       "ENVIRONMENT",   "FILES",       "ATTRIBUTES", "VERSIONS",
    "STANDARDS",  "HISTORY",        "NOTES",         "CAVEATS",     "BUGS",     "EXAMPLES",
    "AUTHORS",    "REPORTING BUGS", "COPYRIGHT",     "SEE ALSO",
};

// Each of these must head a section exactly once. Every name here must also be in kSectionOrder,
// or the order test would fail on the heading it demands. The order within this list does not
// matter.
const char* const kRequiredSections[] = {
    "NAME",  "SYNOPSIS", "DESCRIPTION", "OPTIONS",   "EXIT STATUS", "ENVIRONMENT",
    "FILES", "NOTES",    "CAVEATS",     "EXAMPLES",  "COPYRIGHT",   "SEE ALSO",
};

// `command -v` is built into the shell, so it goes through sh; a status other than 0 means groff
// is not on the PATH, and the tests that render skip themselves.
bool HaveGroff() { return RunProgram({"sh", "-c", "command -v groff"}).status == 0; }

// The page as an 80-column terminal shows it: plain text, no hyphenation.
std::string Rendered() {
  // LL sets the line length and HY=0 turns hyphenation off, so no searched word is split at a line
  // end. The -P options go to the terminal driver and keep out colour escapes and overstriking,
  // which would upset both the column count and the phrase search.
  RunResult page =
      RunProgram({"groff", "-man", "-Tutf8", "-rLL=80n", "-rHY=0", "-P-cbou", QUILLCOUNT_MAN_PAGE});
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.err, "");
  return page.out;
}

// Characters, not bytes: UTF-8 continuation bytes do not count.
size_t Columns(const std::string& line) {
  size_t columns = 0;
  // The top two bits of a continuation byte are 10. For C3 A9 (one accented letter), C3 masks to
  // C0 and counts, A9 masks to 80 and does not: one column.
  for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
  return columns;
}

// Rendered section headings stand at the first column; their text follows,
// indented. Each section's text with every run of white space made one blank.
std::map<std::string, std::string> Sections(const std::string& page) {
  std::map<std::string, std::string> sections;
  std::string current;
  for (const std::string& line : LfLines(page)) {
    // The page's header and footer lines also start at the first column, so they are told apart by
    // their text; otherwise each would open a section of its own.
    if (!line.empty() && line[0] != ' ' && line.find("QUILLCOUNT(1)") == std::string::npos &&
        line.rfind("quillcount 2.0E", 0) != 0) {
      current = line;
      // The leading blank lets a phrase such as " --help, -h " match even at the very start of a
      // section.
      sections[current] = " ";
      continue;
    }
    // Text ahead of the first heading belongs to no section and is dropped.
    if (current.empty()) continue;
    std::string& text = sections[current];
    for (char c : line) {
      bool blank = c == ' ' || c == '\t';
      if (blank && (text.empty() || text.back() == ' ')) continue;
      text += blank ? ' ' : c;
    }
    // A line end counts as one blank, so a phrase matches wherever the line was broken: "--wait"
    // above an indented "--wait=SECONDS" becomes " --wait --wait=SECONDS ". Empty lines add
    // nothing.
    if (!text.empty() && text.back() != ' ') text += ' ';
  }
  return sections;
}

// Reads the headings from the page's source, so it runs without groff too.
TEST(ManPageLayout, SectionsComeInTheOrderOfManPages7) {
  const std::string source = ReadFileBytes(QUILLCOUNT_MAN_PAGE);
  ASSERT_FALSE(source.empty());
  std::vector<std::string> headings;
  for (const std::string& line : LfLines(source)) {
    if (line.rfind(".SH ", 0) != 0) continue;
    std::string heading = line.substr(4);
    // The size check keeps a lone quote mark, which is both front and back, from making size() - 2
    // wrap around.
    if (heading.size() >= 2 && heading.front() == '"' && heading.back() == '"') {
      heading = heading.substr(1, heading.size() - 2);
    }
    headings.push_back(heading);
  }
  int last = -1;
  for (const std::string& heading : headings) {
    int at = -1;
    for (int i = 0; i < static_cast<int>(std::size(kSectionOrder)); ++i) {
      if (heading == kSectionOrder[i]) at = i;
    }
    EXPECT_GE(at, 0) << heading << " is no section of man-pages(7)";
    // Strictly greater, so a repeated heading fails as well. OPTIONS (4) followed by DESCRIPTION
    // (3) fails, while skipping optional sections is fine.
    EXPECT_GT(at, last) << heading << " comes too late or twice";
    // An unknown heading leaves the position alone, so those after it are still compared with the
    // last known one.
    if (at >= 0) last = at;
  }
  for (const char* required : kRequiredSections) {
    int count = 0;
    for (const std::string& heading : headings) count += heading == required;
    EXPECT_EQ(count, 1) << required;
  }
}

TEST(ManPageLayout, EveryLineFitsEightyColumns) {
  if (!HaveGroff()) GTEST_SKIP() << "groff is not installed";
  const std::vector<std::string> lines = LfLines(Rendered());
  // Without a minimum, an empty rendering would pass the loop below unchecked.
  ASSERT_GT(lines.size(), 100u);
  for (const std::string& line : lines) EXPECT_LE(Columns(line), 80u) << line;
}

TEST(ManPageLayout, SectionsHoldWhatAReaderLooksForThere) {
  if (!HaveGroff()) GTEST_SKIP() << "groff is not installed";
  const std::map<std::string, std::string> sections = Sections(Rendered());
  const struct {
    const char* section;
    std::vector<std::string> phrases;
  } cases[] = {
      {"SYNOPSIS",
       {"[--dry-run] [--quiet] [--wait[=SECONDS]]",
        "quillcount --restore[=NAME] [--quiet] [--wait[=SECONDS]]",
        "quillcount --generations [--wait[=SECONDS]]",
        "quillcount --help | -h", "quillcount --version"}},
      {"OPTIONS",
       {" --help, -h ", " --version ", " --dry-run ", " --quiet ", " --wait --wait=SECONDS ",
        " --restore ", " --generations ", " --text-dir=DIR ", " --max-delete=N ", " --max-delete=P% ", " Fvip"}},
      {"EXIT STATUS", {" 0 Usage shown", " 1 The run stopped before the swap", " 2 Command-line error",
                       " 255 The swap did not complete", "Every file is as it was before the run"}},
      {"ENVIRONMENT", {" NO_COLOR ", " TERM When dumb"}},
      {"FILES", {"USERS.BBS", "CONFIG.RA", "MAINT.TMP", " quills.asc ", " quills.ans ", "RATIO.LOG", "QCNIGHT.TXT",
                 "QCKEPT/"}},
      {"NOTES", {"YYYY-MM-DD HH:MM:SS quillcount: OUTCOME (status N)",
                 "grep -c '^20[0-9][0-9]-' quillcount.out", "flock -s /srv/bbs"}},
      {"EXAMPLES", {"--max-delete=5% --keep=7 --quiet", "quillcount --restore", "quillcount --generations",
                    "quillcount.timer"}},
      {"COPYRIGHT", {"Copyright (c) 2026 the QUILLCOUNT developers", "MIT License", "LICENSE"}},
      {"SEE ALSO", {"crontab(5)", "iconv(1)", "flock(1)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    auto it = sections.find(c.section);
    ASSERT_NE(it, sections.end());
    for (const std::string& phrase : c.phrases) {
      EXPECT_NE(it->second.find(phrase), std::string::npos) << phrase << " in: " << it->second;
    }
  }
}

// Each form of the command line is given once, and each option once in each
// form that takes it: --quiet in the run's and in --restore's, --wait in
// those and in --generations'.
TEST(ManPageLayout, SynopsisGivesEachOptionOnce) {
  if (!HaveGroff()) GTEST_SKIP() << "groff is not installed";
  const std::map<std::string, std::string> sections = Sections(Rendered());
  auto it = sections.find("SYNOPSIS");
  ASSERT_NE(it, sections.end());
  for (const char* option : {"--dry-run", "--text-dir=", "--max-delete=", "--restore", "--generations",
                             "--help", " -h", "--version"}) {
    EXPECT_EQ(CountOf(it->second, option), 1u) << option << " in: " << it->second;
  }
  EXPECT_EQ(CountOf(it->second, "--quiet"), 2u) << it->second;
  EXPECT_EQ(CountOf(it->second, "--wait"), 3u) << it->second;
}

}  // namespace
}  // namespace test
}  // namespace qc
