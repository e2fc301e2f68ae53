// The take-care lines: each slip the rules allow gets its line, naming the
// word and pointing to the guard; settings without a slip get none.
#include "report/take_care.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qc {
namespace {

// Ends every expected line below, so a change to the guard's wording is made here once.
const std::string kGuard = "; --max-delete=N limits a run";

// Positive limits that draw no line by themselves, so whatever a case expects comes from its own
// change.
RunSettings Nightly() {
  RunSettings settings;
  settings.ratioLimit = 3;
  settings.killLevel = 5;
  settings.idleDays = 30;
  return settings;
}

TEST(TakeCare, EachSlipGetsItsLineAndTheNightlyRulesNone) {
  // Both levels lie above the nightly kill level of 5, and no case expects a line about levels.
  LevelsRead levels;
  levels.Add(20);
  levels.Add(100);
  const struct {
    const char* label;
    // A plain function pointer is enough because the lambdas capture nothing; they work only on
    // the settings and slips passed in.
    void (*change)(RunSettings&, CommandLineSlips&);
    std::vector<std::string> lines;
  } cases[] = {
      {"nightly rules", [](RunSettings&, CommandLineSlips&) {}, {}},
      {"negative Ram",
       [](RunSettings& s, CommandLineSlips&) { s.ratioLimit = -3; },
       {"Ram-3 makes every user a high-ratio user" + kGuard}},
      {"flags naming none",
       [](RunSettings&, CommandLineSlips& slips) {
         // The bool picks the ending: false says the word switches no flag, true says no user is
         // untouchable. Flag 9 is just past the range of 1 to 8.
         slips.flagsNamingNone = {{"FnorD9", false}, {"FvipD9", true}};
       },
       {"FnorD9 names no flag (a flag is 1 to 8): it switches none" + kGuard,
        "FvipD9 names no flag (a flag is 1 to 8): no user is untouchable" + kGuard}},
      {"dash option twice",
       [](RunSettings&, CommandLineSlips& slips) {
         // The pair is the word passed over, then the word used.
         slips.repeatedDash = {{"--max-delete=10", "--max-delete=3"}};
       },
       {"--max-delete=10 is passed over: --max-delete=3 comes first and is used" + kGuard}},
      {"negative Del and Ram together",
       [](RunSettings& s, CommandLineSlips&) {
         // Two slips give two lines, Del before Ram.
         s.idleDays = -5;
         s.ratioLimit = -1;
       },
       {"Del-5 deletes every user not exempt from the idle rule" + kGuard,
        "Ram-1 makes every user a high-ratio user" + kGuard}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Settings and slips are made anew for each case, so one case's change can't leak into the
    // next.
    RunSettings settings = Nightly();
    CommandLineSlips slips;
    c.change(settings, slips);
    // Compares the whole list, so an extra line, a missing one or a different order fails too.
    EXPECT_EQ(TakeCareLines(settings, levels, slips), c.lines);
  }
}

}  // namespace
}  // namespace qc
