/*
 * Checks the console's user line in two stages: first the text UserLineText builds from name,
 * level and ratio, then what ShowUserLine sends to a captured screen. The later tests use
 * UserLineText as their expected value, so they rest on the literal strings checked first. The
 * colour variable is carried from one ShowUserLine call to the next, which makes the order of
 * calls matter.
 */
#include "report/console_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/screen.h"
#include "report/console.h"
#include "report/cp437.h"
#include "support/guards.h"

namespace qc {
namespace {

TEST(ConsoleLineTest, Text) {
  // Both 0.125 and 0.375 are exact in binary, so they are true ties and round to the even
  // hundredth: 0.12 and 0.38. The 35-character name overruns its 30 columns uncut and pushes the
  // rest right.
  const struct {
    const char* name;
    int16_t level;
    float ratio;
    const char* expected;
  } cases[] = {
      {"Joe Sysop", 20, 6.0f,
       "\n\r  > User : Joe Sysop                      - Niveau :    20 - Ratio :    6.00"},
      {"No Posts", 10, 1000.0f,
       "\n\r  > User : No Posts                       - Niveau :    10 - Ratio : 1000.00"},
      {"Even", -5, 0.125f,
       "\n\r  > User : Even                           - Niveau :    -5 - Ratio :    0.12"},
      {"Even Up", 32767, 0.375f,
       "\n\r  > User : Even Up                        - Niveau : 32767 - Ratio :    0.38"},
      {"Abcdefghijklmnopqrstuvwxyz012345678", -32768, 3.4f,
       "\n\r  > User : Abcdefghijklmnopqrstuvwxyz012345678 - Niveau : -32768 - Ratio :    3.40"},
  };
  for (const auto& c : cases) EXPECT_EQ(UserLineText(c.name, c.level, c.ratio), c.expected) << c.name;
}

TEST(ConsoleLineTest, LengthAfterLineStart) {
  for (size_t n = 0; n <= 31; ++n) {
    const std::string text = UserLineText(std::string(n, 'u'), 1, 1000.0f);
    ASSERT_EQ(text.substr(0, 2), "\n\r");
    // The fixed width is 11 + 30 + 12 + 5 + 11 + 7 = 76, with 1000.00 just filling the ratio's
    // seven columns. A name of 31 gives 77.
    EXPECT_EQ(text.size() - 2, n > 30 ? 76 + (n - 30) : 76u) << n;
  }
}

std::string ColourSequence(int colour) {
  test::ScreenCapture screen(/*consoleIsTerminal=*/true);
  ConsoleSetColour(colour);
  return screen.console;
}

TEST(ConsoleLineTest, ColourAlternatesFromTheFirstLine) {
  {
    // Passed by reference and updated by each call: 0 becomes 3, then 2, then 3 again, even when
    // no colour is sent.
    int16_t colour = 0;
    test::ScreenCapture screen(/*consoleIsTerminal=*/false);
    ShowUserLine(colour, ShowName("One"), 10, RatioText(2.0f));
    EXPECT_EQ(colour, 3);
    ShowUserLine(colour, ShowName("Two"), 10, RatioText(2.0f));
    EXPECT_EQ(colour, 2);
    ShowUserLine(colour, ShowName("Three"), 10, RatioText(2.0f));
    EXPECT_EQ(colour, 3);
    // Not a terminal: only the lines, nothing else.
    EXPECT_EQ(screen.console, UserLineText("One", 10, 2.0f) + UserLineText("Two", 10, 2.0f) +
                                  UserLineText("Three", 10, 2.0f));
    EXPECT_TRUE(screen.out.empty());
  }

  // Any other value than 3 gives 3.
  for (int16_t start : {int16_t{2}, int16_t{7}, int16_t{-1}}) {
    int16_t c = start;
    test::ScreenCapture screen(/*consoleIsTerminal=*/false);
    ShowUserLine(c, ShowName("X"), 1, RatioText(1.0f));
    EXPECT_EQ(c, 3) << start;
  }
}

TEST(ConsoleLineTest, TerminalSeesColourBeforeEachLine) {
  const std::string cyan = ColourSequence(3);
  const std::string green = ColourSequence(2);
  // Without these two checks, missing or identical sequences would let the comparison below pass
  // without proving any alternation.
  ASSERT_FALSE(cyan.empty());
  ASSERT_NE(cyan, green);

  int16_t colour = 0;
  test::ScreenCapture screen(/*consoleIsTerminal=*/true);
  ShowUserLine(colour, ShowName("One"), 10, RatioText(2.0f));
  ShowUserLine(colour, ShowName("Two"), 11, RatioText(3.0f));
  ShowUserLine(colour, ShowName("Three"), 12, RatioText(4.0f));
  EXPECT_EQ(screen.console, cyan + UserLineText("One", 10, 2.0f) + green + UserLineText("Two", 11, 3.0f) +
                         cyan + UserLineText("Three", 12, 4.0f));
}

TEST(ConsoleLineTest, CodePage437NameShownAsUtf8) {
  int16_t colour = 0;
  test::ScreenCapture screen(/*consoleIsTerminal=*/false);
  ShowUserLine(colour, ShowName("\x8E" "ke"), 1, RatioText(1.0f));  // 0x8E is A with diaeresis
  const std::string line = UserLineText("\x8E" "ke", 1, 1.0f);
  EXPECT_EQ(screen.console, Cp437ToUtf8(line));
  // Checks the UTF-8 bytes directly, since the comparison above relies on Cp437ToUtf8 itself.
  EXPECT_NE(screen.console.find("\xC3\x84" "ke"), std::string::npos);
}

}  // namespace
}  // namespace qc
