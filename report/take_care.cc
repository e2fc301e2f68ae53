/*
 * Turns settings that were accepted into warning lines, changing none of them and stopping
 * nothing. The tests run one after the other and are independent, so one run can get several
 * lines. They draw on the settings, the levels gathered from the users read and the slips noted in
 * the words, so `levels` must be complete before the call.
 */
#include "report/take_care.h"

namespace qc {
namespace {

std::string Word(const char* keyword, int16_t value) { return keyword + std::to_string(value); }

}  // namespace

std::vector<std::string> TakeCareLines(const RunSettings& settings, const LevelsRead& levels,
                                       const CommandLineSlips& slips) {
  std::vector<std::string> lines;
  const char* const kGuard = "; --max-delete=N limits a run";
  if (settings.idleDays < 0) {
    lines.push_back(Word("Del", settings.idleDays) +
                    " deletes every user not exempt from the idle rule" + kGuard);
  }
  if (settings.levelMode) {
    const struct {
      const char* keyword;
      int16_t value;
    } levelWords[] = {{"Llow", settings.highRatioLevel},
                      {"Lnor", settings.normalLevel},
                      {"Lvip", settings.bonusLevel}};
    // Only a value below zero gets a line: Lnor-1 does, Lnor0 does not.
    for (const auto& level : levelWords) {
      if (level.value >= 0) continue;
      lines.push_back(Word(level.keyword, level.value) +
                      " gives a negative level, which the next run's Kil0 deletes" + kGuard);
    }
  }
  // Without the test of `any`, a base with no user above or below level 0 would leave `highest` at
  // 0 and Kil0 would be warned about. With 100 the highest, Kil100 gets the line and Kil99 does
  // not.
  if (levels.any && settings.killLevel >= levels.highest) {
    lines.push_back(Word("Kil", settings.killLevel) + " is at or above the level of every user (" +
                    std::to_string(levels.highest) + " the highest)" + kGuard);
  }
  if (settings.ratioLimit < 0) {
    lines.push_back(Word("Ram", settings.ratioLimit) + " makes every user a high-ratio user" +
                    kGuard);
  }
  for (const FlagWordNamingNone& flag : slips.flagsNamingNone) {
    lines.push_back(flag.word + " names no flag (a flag is 1 to 8): " +
                    (flag.untouchable ? "no user is untouchable" : "it switches none") + kGuard);
  }
  for (const RepeatedWord& repeated : slips.repeatedDash) {
    lines.push_back(repeated.word + " is passed over: " + repeated.used +
                    " comes first and is used" + kGuard);
  }
  return lines;
}

}  // namespace qc
