// The man page renders without warnings and names everything the program
// takes and does.
#include <string>

#include <gtest/gtest.h>

#include "support/child.h"

namespace qc {
namespace test {
namespace {

std::string ManPage() { return QUILLCOUNT_MAN_PAGE; }

TEST(ManPage, RendersWithoutWarnings) {
  const bool groff = HaveProgram("groff");
  const bool mandoc = HaveProgram("mandoc");
  if (!groff && !mandoc) GTEST_SKIP() << "neither groff nor mandoc is installed";
  if (groff) {
    RunResult lint = RunProgram({"groff", "-ww", "-z", "-man", ManPage()});
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.err, "");
  }
  if (mandoc) {
    RunResult lint = RunProgram({"mandoc", "-T", "lint", "-W", "all", ManPage()});
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.out + lint.err, "");
  }
}

// Every option the program takes is in the page, rendered as a reader sees it.
TEST(ManPage, NamesEveryOptionAndExitStatus) {
  if (!HaveProgram("groff")) GTEST_SKIP() << "groff is not installed";
  RunResult page = RunProgram({"groff", "-man", "-Tutf8", "-P-cbou", ManPage()});
  ASSERT_EQ(page.status, 0) << page.err;
  for (const char* word :
       {"Log", "Ram", "Llow", "Lnor", "Lvip", "Kil", "Del", "Fnor", "Flow", "Fvip", "--help",
        "-h", "--version", "--dry-run", "--quiet", "--wait", "--text-dir=", "--max-delete=",
        "USERS.BBS", "LASTREAD.BBS", "USERSXI.BBS", "CONFIG.RA", "USERS.BAK", "MAINT.TMP",
        "quills.asc", "quills.ans", "RATIO.LOG", "EXIT STATUS", "CAVEATS", "255", "crontab",
        "logrotate"}) {
    EXPECT_NE(page.out.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace test
}  // namespace qc
