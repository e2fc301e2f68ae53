/*
 * Decides one user's fate and edits the record in place. AssessUser tests for deletion first, then
 * untouchability, and either result returns before anything is written. Remaining users get level
 * and flags by comparing calls per message with the limit, then a row kind. RunCounts::Add tallies
 * the resulting verdicts.
 */
#include "assess/assess.h"

#include <cstring>

namespace qc {

namespace {

// Flag operations go through the mask alone (Mask: made once a user for
// each flag): a mask of 0 changes nothing and is never found set. A
// non-zero mask comes with a set of 0 to 3.
void SwitchOn(UserRecord& user, const FlagRef& flag, uint8_t mask) {
  if (mask != 0) Flags(user)[flag.setIndex] |= mask;
}

void SwitchOff(UserRecord& user, const FlagRef& flag, uint8_t mask) {
  if (mask != 0) Flags(user)[flag.setIndex] &= static_cast<uint8_t>(~mask);
}

bool IsSet(const UserRecord& user, const FlagRef& flag, uint8_t mask) {
  return mask != 0 && (Flags(user)[flag.setIndex] & mask) != 0;
}

}  // namespace

UserVerdict AssessUser(UserRecord& user, const RunSettings& settings, const Today& today) {
  UserVerdict verdict;
  verdict.levelBefore = SecurityLevel(user);
  uint32_t flagsBefore;
  // The four flag bytes are copied into one word, so a single comparison at the end covers all
  // sets.
  std::memcpy(&flagsBefore, Flags(user), sizeof flagsBefore);

  // The kill level is inclusive; level 0 is never killed.
  const int16_t level = SecurityLevel(user);
  if (level <= settings.killLevel && level != 0) verdict.deletedForLevel = true;

  // Idle for more than idleDays days, unless the record is exempt.
  verdict.idleDays = DaysSinceLastCallOf(user, today);
  if (verdict.idleDays > settings.idleDays &&
      (Attribute(user) & kExemptFromIdleMask) == 0) {
    verdict.deletedForIdle = true;
  }

  const int16_t calls = CallCount(user);
  const int16_t messages = MessagesPosted(user);
  // Without messages the ratio is 1000, which counts as high under any limit below 1000.
  verdict.ratio = messages > 0 ? static_cast<float>(calls) / static_cast<float>(messages) : 1000.0f;

  if (IsDeleted(verdict)) return verdict;

  if (IsSet(user, settings.untouchableFlag, Mask(settings.untouchableFlag))) {
    verdict.untouchable = true;
    return verdict;
  }

  const uint8_t highRatioMask = Mask(settings.highRatioFlag);
  const uint8_t normalMask = Mask(settings.normalFlag);
  // Both flags go on first; the two ratio tests below are complementary, so just one of them then
  // clears its flag.
  if (settings.flagMode) {
    SwitchOn(user, settings.highRatioFlag, highRatioMask);
    SwitchOn(user, settings.normalFlag, normalMask);
  }

  const float limit = static_cast<float>(settings.ratioLimit);
  if (limit >= verdict.ratio) {
    if (settings.levelMode) SetSecurityLevel(user, settings.normalLevel);
    if (settings.flagMode) SwitchOff(user, settings.highRatioFlag, highRatioMask);
  }

  // Must follow the normal level, which it overrides. A bonusLevel of 0 disables it.
  if (verdict.ratio <= 1.0f && calls > settings.ratioLimit && settings.bonusLevel != 0) {
    SetSecurityLevel(user, settings.bonusLevel);
  }

  if (limit < verdict.ratio) {
    // Only lowers: with highRatioLevel 10, level 20 becomes 10 but level 5 stays.
    if (settings.levelMode && SecurityLevel(user) >= settings.highRatioLevel) {
      SetSecurityLevel(user, settings.highRatioLevel);
    }
    if (settings.flagMode) SwitchOff(user, settings.normalFlag, normalMask);
  }

  if (messages <= 0) {
    verdict.row = RowKind::noMessages;
  } else if (static_cast<float>(static_cast<int32_t>(settings.ratioLimit) - 1) < verdict.ratio) {
    verdict.row = RowKind::bar;
  }
  // Compares end states, so a flag switched on and off again is no change.
  uint32_t flagsAfter;
  std::memcpy(&flagsAfter, Flags(user), sizeof flagsAfter);
  verdict.levelChanged = SecurityLevel(user) != verdict.levelBefore;
  verdict.flagsChanged = flagsAfter != flagsBefore;
  return verdict;
}

void RunCounts::Add(const UserVerdict& verdict) {
  ++usersRead;
  if (IsDeleted(verdict)) {
    ++deleted;
    // Both reasons can hold for one user, so their sum may exceed deleted.
    if (verdict.deletedForLevel) ++deletedForLevel;
    if (verdict.deletedForIdle) ++deletedForIdle;
  } else if (verdict.untouchable) {
    ++untouchable;
  } else {
    if (verdict.levelChanged) ++levelChanges;
    if (verdict.flagsChanged) ++flagChanges;
    if (verdict.row != RowKind::none) ++listed;
  }
}

}  // namespace qc
