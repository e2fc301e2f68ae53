// The console channel: colours and clearing only on a terminal, and the two
// screen channels in the order they were written.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"
#include "report/console.h"
#include "support/guards.h"

namespace qc {
namespace {

TEST(PlatformConsole, ColoursOnlyOnATerminalAndChannelsKeepTheirOrder) {
  {
    test::ScreenCapture screen(/*consoleIsTerminal=*/false);
    ConsoleClear();
    ConsoleSetColour(3);
    ConsoleSetAttribute(0x1F);
    ConsoleWrite("x");
    StdoutWrite("a\nb");
    EXPECT_EQ(screen.console, "x");
    EXPECT_EQ(screen.out, "a\r\nb");
  }
  test::ScreenCapture screen(/*consoleIsTerminal=*/true);
  ConsoleSetColour(3);
  ConsoleSetAttribute(0x07);
  EXPECT_NE(screen.console.find("\x1b["), std::string::npos);
}

}  // namespace
}  // namespace qc
