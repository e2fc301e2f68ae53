// The outcome line: the date, the words and the status, and its place at
// the start of a line whichever channel was written last.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/screen.h"
#include "report/console.h"
#include "report/outcome.h"
#include "support/guards.h"

namespace qc {
namespace {

TEST(OutcomeLine, IsTheDateTheWordsAndTheStatus) {
  EXPECT_EQ(OutcomeLine("2026-12-20 04:30:07", "interrupted by SIGTERM", 143),
            "2026-12-20 04:30:07 quillcount: interrupted by SIGTERM (status 143)\n");
}

// The console may end mid-line (the user lines start with their line feed),
// or standard output may have been written last into the same file: the
// outcome line still starts a line; after a line end it adds no blank line.
TEST(OutcomeLine, StartsAtColumnZeroWhicheverChannelWasWrittenLast) {
  const std::regex line("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} quillcount: stopped: the directory "
                        "is locked by another process \\(status 1\\)\n");
  const struct {
    const char* console;  // written first
    const char* out;      // then standard output
    const char* lead;     // what the outcome line must follow on the console
  } cases[] = {
      {"", "", ""},
      {"\n\r  > User : A", "", "\n\r  > User : A\n"},
      {"done\n", "", "done\n"},
      {"", "\nmessage\n", ""},
      {"done\n", "closing text", "done\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.console) + "|" + c.out);
    test::ScreenCapture screen(/*consoleIsTerminal=*/false);
    ConsoleWrite(c.console);
    if (*c.out) StdoutWrite(c.out);
    ShowOutcomeLine("stopped: the directory is locked by another process", 1);
    ASSERT_EQ(screen.console.compare(0, std::string(c.lead).size(), c.lead), 0) << screen.console;
    EXPECT_TRUE(std::regex_match(screen.console.substr(std::string(c.lead).size()), line))
        << screen.console;
  }
}

}  // namespace
}  // namespace qc
