/*
 * Captures what ShowUsage sends to a terminal console and to standard output, and compares the
 * second with fixed text.
 */
#include "run/usage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/guards.h"
#include "support/lines.h"

namespace qc {
namespace {

TEST(UsageTest, ShowUsageClearsTheConsoleAndWritesFifteenLines) {
  test::ScreenCapture screen(/*consoleIsTerminal=*/true);
  ShowUsage();
  EXPECT_FALSE(screen.console.empty());  // the clear sequence
  std::vector<std::string> lines = test::CrLfLines(screen.out);
  // Fatal, because the checks below index up to lines[14] and would read past the end of a shorter
  // vector.
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Syntax:");
  EXPECT_EQ(lines[2], " QUILLS20 Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 FvipD1");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "       Ram3  ...> Ratio Calls/Messages        - ex: 3 calls per 1 ms");
  EXPECT_EQ(lines[7], "       Lvip50 ..> Bouns Level - Ratio <= 1    - ex: level 50");
  EXPECT_EQ(lines[10], "       FvipD1 ..> THE UNTOUCHABLES            - ex: If Flag D4 ON");
  EXPECT_EQ(lines[12], "       Kil5 ....> Devalidation level          - ex: 5 and less ");
  EXPECT_EQ(lines[13], "       Log .....> Write Ratio.log - Users message ratio ");
  EXPECT_EQ(lines[14], "");
  for (size_t i = 4; i < 14; ++i) EXPECT_EQ(lines[i].substr(0, 7), "       ") << i;
}

}  // namespace
}  // namespace qc
