// The console channel: colours and clearing only on a terminal, and the two
// screen channels in the order they were written.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"
#include "report/console.h"

namespace qc {
namespace {

TEST(PlatformConsole, ColoursOnlyOnATerminalAndChannelsKeepTheirOrder) {
  std::string out, console;
  CaptureScreen(&out, &console, /*consoleIsTerminal=*/false);
  ConsoleClear();
  ConsoleSetColour(3);
  ConsoleSetAttribute(0x1F);
  ConsoleWrite("x");
  StdoutWrite("a\nb");
  ReleaseScreen();
  EXPECT_EQ(console, "x");
  EXPECT_EQ(out, "a\r\nb");

  out.clear();
  console.clear();
  CaptureScreen(&out, &console, /*consoleIsTerminal=*/true);
  ConsoleSetColour(3);
  ConsoleSetAttribute(0x07);
  ReleaseScreen();
  EXPECT_NE(console.find("\x1b["), std::string::npos);
}

}  // namespace
}  // namespace qc
