// The console channel: colours and clearing only on a terminal and as the
// terminal rule allows, and the two screen channels in the order they were
// written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/screen.h"
#include "report/console.h"
#include "support/child.h"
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

// The terminal rule over its inputs: escapes need a terminal whose TERM is
// not "dumb"; colour needs NO_COLOR unset or empty on top.
TEST(PlatformConsole, TerminalRuleFollowsTermAndNoColor) {
  const struct {
    bool terminal;
    const char* term;
    const char* noColor;
    bool escapes;
    bool colour;
  } cases[] = {
      {true, "xterm-256color", nullptr, true, true},
      {true, nullptr, nullptr, true, true},
      {true, "xterm", "", true, true},        // empty NO_COLOR counts as unset
      {true, "xterm", "1", true, false},
      {true, "xterm", "0", true, false},      // any value but the empty one
      {true, "dumb", nullptr, false, false},
      {true, "dumb", "1", false, false},
      {true, "dumber", nullptr, true, true},  // only "dumb" itself
      {true, "", nullptr, true, true},
      {false, "xterm", nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.terminal ? "terminal" : "file") + " TERM=" +
                 (c.term ? c.term : "(unset)") + " NO_COLOR=" + (c.noColor ? c.noColor : "(unset)"));
    const ConsoleRule rule = ConsoleRuleFor(c.terminal, c.term, c.noColor);
    EXPECT_EQ(rule.escapes, c.escapes);
    EXPECT_EQ(rule.colour, c.colour);
  }
}

// The exact bytes for each PC colour and for the attributes the run uses:
// ANSI numbers blue and red the other way round, bold for the bright half
// and cleared (22) for the dark half, so that no colour inherits the bold of
// the one before.
TEST(PlatformConsole, EachColourAndAttributeHasItsExactSequence) {
  const char* const colours[16] = {
      "\x1b[22;30m", "\x1b[22;34m", "\x1b[22;32m", "\x1b[22;36m",  // black blue green cyan
      "\x1b[22;31m", "\x1b[22;35m", "\x1b[22;33m", "\x1b[22;37m",  // red magenta brown grey
      "\x1b[1;30m",  "\x1b[1;34m",  "\x1b[1;32m",  "\x1b[1;36m",   // the bright ones
      "\x1b[1;31m",  "\x1b[1;35m",  "\x1b[1;33m",  "\x1b[1;37m",
  };
  for (int colour = 0; colour < 32; ++colour) {
    test::ScreenCapture screen(/*consoleIsTerminal=*/true);
    ConsoleSetColour(colour);
    EXPECT_EQ(screen.console, colours[colour & 0x0F]) << "colour " << colour;
  }
  const struct {
    int attribute;
    const char* bytes;
  } attributes[] = {
      {0x1F, "\x1b[0;1;37;44m"},  // bright white on blue: the closing mark
      {0x17, "\x1b[0;37;44m"},
      {0x4E, "\x1b[0;1;33;41m"},  // yellow on red
      {0x70, "\x1b[0;30;47m"},
      {0x0F, "\x1b[0;1;37;40m"},
      {0x87, "\x1b[0;37;40m"},    // the blink bit is not a background colour
      {0x21, "\x1b[0;34;42m"},
      {0x63, "\x1b[0;36;43m"},
  };
  for (const auto& a : attributes) {
    test::ScreenCapture screen(/*consoleIsTerminal=*/true);
    ConsoleSetAttribute(a.attribute);
    EXPECT_EQ(screen.console, a.bytes) << "attribute " << a.attribute;
  }
  {
    // The PC's normal attribute is the terminal's own colours, sent once
    // to take back a colour in force, and never when none is.
    test::ScreenCapture screen(/*consoleIsTerminal=*/true);
    ConsoleSetAttribute(0x07);
    EXPECT_EQ(screen.console, "");
    ConsoleSetColour(3);
    ConsoleSetAttribute(0x07);
    ConsoleSetAttribute(0x07);
    EXPECT_EQ(screen.console, "\x1b[22;36m\x1b[0m");
  }
  test::ScreenCapture screen(/*consoleIsTerminal=*/true);
  ConsoleClear();
  EXPECT_EQ(screen.console, "\x1b[2J\x1b[H");
}

// On standard error itself: lines made in place and bytes written as they
// are keep their order, and only whole 64 KiB blocks go out until the
// screen is flushed.
TEST(PlatformConsole, ConsoleGoesOutInWholeBlocksInOrder) {
  std::string expected;
  for (size_t i = 0; expected.size() < 200000; ++i) {
    expected += std::string(1 + i * 53 % 300, static_cast<char>('a' + i % 26));
    expected += "\x1b[22;36m";
  }
  const test::RunResult run = test::RunChild("", nullptr, [&expected]() {
    size_t at = 0;
    for (size_t i = 0; at < expected.size(); ++i) {
      const size_t size = expected.find('\x1b', at) + 8 - at;  // a line and its colour
      const size_t line = size - 8;
      char* room = ConsoleReserve(line + 100);
      if (room == nullptr) return 2;
      memcpy(room, expected.data() + at, line);
      memset(room + line, '#', 100);  // made past the end, never kept
      ConsoleCommit(line);
      ConsoleWriteBytes(expected.data() + at + line, 8);
      at += size;
      struct stat st;
      if (fstat(2, &st) != 0 || static_cast<size_t>(st.st_size) != at / 65536 * 65536) return 3;
    }
    if (ConsoleReserve(4097) != nullptr) return 4;
    FlushScreen();
    return 0;
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, expected);
}

// To a pipe the console goes out in blocks of half the pipe, once the pipe
// is enlarged to 1 MiB: fewer wake-ups of the reader. The pipe holds each
// whole block as soon as it is made, and all of it, in order, at the end.
TEST(PlatformConsole, ToAPipeInHalvesOfTheEnlargedPipeInOrder) {
  std::string expected;
  for (size_t i = 0; expected.size() < 900000; ++i) {  // within the 1 MiB: nobody reads yet
    expected += std::string(1 + i * 53 % 300, static_cast<char>('a' + i % 26));
    expected += "\x1b[22;36m";
  }
  const test::RunResult run = test::RunChild("", nullptr, [&expected]() {
    int pipes[2];
    if (pipe(pipes) != 0 || dup2(pipes[1], 2) < 0) return 2;
    close(pipes[1]);
    if (fcntl(2, F_SETPIPE_SZ, 1 << 20) < (1 << 20)) return 77;  // not here: nothing to test
    size_t at = 0;
    while (at < expected.size()) {
      const size_t size = expected.find('\x1b', at) + 8 - at;
      const size_t line = size - 8;
      char* room = ConsoleReserve(line);
      if (room == nullptr) return 2;
      memcpy(room, expected.data() + at, line);
      ConsoleCommit(line);
      ConsoleWriteBytes(expected.data() + at + line, 8);
      at += size;
      int queued = -1;
      if (ioctl(pipes[0], FIONREAD, &queued) != 0 ||
          static_cast<size_t>(queued) != at / (1 << 19) * (1 << 19)) {
        return 3;
      }
    }
    FlushScreen();
    std::string got;
    char buffer[1 << 16];
    while (got.size() < expected.size()) {
      const ssize_t n = read(pipes[0], buffer, sizeof buffer);
      if (n <= 0) return 4;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got == expected ? 0 : 5;
  });
  if (run.status == 77) GTEST_SKIP() << "a pipe cannot be enlarged to 1 MiB here";
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace qc
