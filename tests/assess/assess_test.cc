/*
 * Checks the verdict AssessUser gives on one user record and the bytes it changes in that record.
 * Each test builds a record from a few fields, turns command words into settings with
 * ParseOptions, assesses the user against the fixed kToday and compares both results. The order of
 * the rules matters throughout: deletion comes before the untouchable flag, and that before level,
 * flag and row decisions. Tests that must show nothing else was touched keep a copy of the record
 * from before the call, since AssessUser edits its argument in place.
 */
#include "assess/assess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "run/options.h"
#include "support/bbs_dir.h"

namespace qc {
namespace {

using Words = std::vector<std::string>;

// Every user is measured on June 30, 2024.
const Today kToday = ComputeToday(LocalDate{30, 6, 2024});

// The last call is on kToday itself, so zero days have passed and the idle rule stays quiet unless
// a test sets another date or a negative limit.
test::UserFields Fields(int16_t calls, int16_t messages, int16_t level) {
  test::UserFields fields;
  fields.calls = calls;
  fields.messages = messages;
  fields.level = level;
  fields.lastDate = "06-30-24";
  return fields;
}

// Copies exactly kUserRecordSize bytes, so MakeUserRecord must return at least that many.
UserRecord Record(const test::UserFields& fields) {
  std::string bytes = test::MakeUserRecord(fields);
  UserRecord user;
  std::memcpy(user.bytes, bytes.data(), kUserRecordSize);
  return user;
}

bool SameBytes(const UserRecord& a, const UserRecord& b) {
  return std::memcmp(a.bytes, b.bytes, kUserRecordSize) == 0;
}

// Every byte except securityLevel and the four flags bytes.
bool OnlyLevelAndFlagsDiffer(const UserRecord& a, const UserRecord& b) {
  // Identical records pass as well, so callers check the level and the flags separately.
  for (size_t i = 0; i < kUserRecordSize; ++i) {
    bool mayChange = (i >= kFlagsOffset && i < kFlagsOffset + 4) ||
                     i == kSecurityLevelOffset || i == kSecurityLevelOffset + 1;
    if (!mayChange && a.bytes[i] != b.bytes[i]) return false;
  }
  return true;
}

std::string Join(const Words& words) {
  std::string out;
  for (const std::string& w : words) out += w + " ";
  return out;
}

// The kill level takes everything at or below it except exactly 0: with Kil5, level 4 and level -3
// go while level 0 stays. levelBefore is expected to be filled in for deleted users too.
TEST(AssessTest, LevelRule) {
  const struct {
    Words words;
    int16_t level;
    bool deleted;
  } cases[] = {
      {{"Kil5"}, 5, true},  // the kill level is inclusive
      {{"Kil5"}, 4, true},
      {{"Kil5"}, 6, false},
      {{"Kil5"}, 0, false},  // level 0 is never killed
      {{"Kil5"}, -3, true},
      {{}, -1, true},  // the default kill level 0 takes only negative levels
      {{}, -32768, true},
      {{}, 0, false},
      {{}, 1, false},
      {{"Kil-5"}, -5, true},
      {{"Kil-5"}, -4, false},
  };
  for (const auto& c : cases) {
    UserRecord user = Record(Fields(10, 2, c.level));
    UserVerdict v = AssessUser(user, ParseOptions(c.words), kToday);
    EXPECT_EQ(v.deletedForLevel, c.deleted) << Join(c.words) << c.level;
    EXPECT_FALSE(v.deletedForIdle);
    EXPECT_EQ(v.levelBefore, c.level);
  }
}

// Level 20 is above the default kill level, so only idleness can delete here. The day count must
// exceed the limit: 29 days survive Del29 but not Del28. Del40000 becomes 40000 - 65536 = -25536
// in 16 bits, so even a call made today, 0 days ago, is over it.
TEST(AssessTest, IdleRule) {
  // 06-01-24 is 29 days before June 30, 2024.
  const struct {
    Words words;
    std::string lastDate;
    uint8_t attribute;
    bool deleted;
  } cases[] = {
      {{"Del29"}, "06-01-24", 0x00, false},  // a difference equal to del stays
      {{"Del28"}, "06-01-24", 0x00, true},   // del + 1 goes
      {{"Del28"}, "06-01-24", 0x10, false},  // exempt
      {{"Del28"}, "06-01-24", 0xEF, true},   // only bit 4 exempts
      {{"Del1"}, "06-30-24", 0x00, false},
      {{"Del1"}, "07-30-24", 0x00, false},   // ahead of today
      {{}, "12-31-99", 0x00, true},          // 1999: far beyond the default 1000
      {{}, "12-31-99", 0x10, false},
      {{"Del40000"}, "06-30-24", 0x00, true},  // a wrapped del is negative
      {{}, "", 0x00, true},                    // no date at all: year 2000, day 0
  };
  for (const auto& c : cases) {
    test::UserFields fields = Fields(10, 2, 20);
    fields.lastDate = c.lastDate;
    fields.attribute = c.attribute;
    UserRecord user = Record(fields);
    // A zero length byte makes the stored date empty. It counts as day 2 against 8979 for kToday,
    // so 8977 days have passed, beyond the default limit of 1000.
    if (c.lastDate.empty()) user.bytes[kLastDateOffset] = 0;
    UserVerdict v = AssessUser(user, ParseOptions(c.words), kToday);
    EXPECT_EQ(v.deletedForIdle, c.deleted) << Join(c.words) << c.lastDate;
    EXPECT_FALSE(v.deletedForLevel);
  }
}

// Level 3 is within Kil5 and a call in 2020 is past Del30, so both reasons must be reported, not
// just the first found. The user also carries flag A1, yet untouchable stays false because
// deletion is decided first. Llow10 and FnorD4 switch on level and flag changes, so the byte
// comparison would show an edit made to a deleted user.
TEST(AssessTest, DeletedUserIsNeverChangedAndBothRulesCanFire) {
  test::UserFields fields = Fields(30, 5, 3);
  fields.lastDate = "01-01-20";
  fields.flags[0] = 0x01;  // also carries the untouchable flag
  const UserRecord before = Record(fields);
  UserRecord user = before;
  UserVerdict v = AssessUser(user, ParseOptions({"Kil5", "Del30", "Llow10", "FnorD4"}), kToday);
  EXPECT_TRUE(v.deletedForLevel);
  EXPECT_TRUE(v.deletedForIdle);
  EXPECT_TRUE(IsDeleted(v));
  EXPECT_FALSE(v.untouchable);
  EXPECT_EQ(v.row, RowKind::none);
  EXPECT_EQ(v.ratio, 6.0f);  // computed all the same
  EXPECT_TRUE(SameBytes(user, before));
}

// Without a positive message count the ratio is fixed at 1000, the same value that 1000 calls to 1
// message give, so the ratio alone cannot tell the two apart. The comparison is exact, so the
// division has to be done in single precision; a negative call count keeps its sign.
TEST(AssessTest, Ratio) {
  const struct {
    int16_t calls, messages;
    float ratio;
  } cases[] = {
      {30, 5, 6.0f},     {1000, 1, 1000.0f}, {0, 3, 0.0f},     {5, 0, 1000.0f},
      {5, -2, 1000.0f},  {1, 3, 1.0f / 3.0f}, {-6, 3, -2.0f},  {32767, 7, 32767.0f / 7.0f},
  };
  for (const auto& c : cases) {
    UserRecord user = Record(Fields(c.calls, c.messages, 20));
    EXPECT_EQ(AssessUser(user, ParseOptions({}), kToday).ratio, c.ratio)
        << c.calls << "/" << c.messages;
  }
}

// In a flag name the letter picks the byte and the digit the bit, counted from 1: B2 is 0x02 in
// the second byte. Naming a flag replaces the default A1, as the row with A1 set and B2 clear
// shows. D0, D9 and E1 name no flag, so nobody is untouchable then, even with every bit set.
TEST(AssessTest, UntouchableUsersPassUnchanged) {
  const struct {
    Words words;
    uint8_t flags[4];
    bool untouchable;
  } cases[] = {
      {{}, {0x01, 0, 0, 0}, true},  // A1 without any Fvip word
      {{}, {0xFE, 0xFF, 0xFF, 0xFF}, false},
      {{"FvipB2"}, {0, 0x02, 0, 0}, true},
      {{"FvipB2"}, {0x01, 0xFD, 0, 0}, false},
      {{"FvipD0"}, {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {{"FvipD9"}, {0xFF, 0xFF, 0xFF, 0xFF}, false},
      {{"FvipE1"}, {0xFF, 0xFF, 0xFF, 0xFF}, false},
  };
  for (const auto& c : cases) {
    test::UserFields fields = Fields(30, 5, 100);
    std::memcpy(fields.flags, c.flags, 4);
    const UserRecord before = Record(fields);
    UserRecord user = before;
    Words words = c.words;
    // These words make the two outcomes differ: 30 / 5 = 6 is over Ram3, so an ordinary user drops
    // from 100 to 10 and gets a bar, while an untouchable one keeps every byte.
    words.insert(words.end(), {"Ram3", "Llow10", "FnorD4", "FlowC5"});
    UserVerdict v = AssessUser(user, ParseOptions(words), kToday);
    SCOPED_TRACE(Join(c.words));
    EXPECT_EQ(v.untouchable, c.untouchable);
    EXPECT_FALSE(IsDeleted(v));
    EXPECT_EQ(v.ratio, 6.0f);
    if (c.untouchable) {
      EXPECT_EQ(v.row, RowKind::none);
      EXPECT_TRUE(SameBytes(user, before));
    } else {
      EXPECT_EQ(v.row, RowKind::bar);
      EXPECT_EQ(SecurityLevel(user), 10);
    }
  }
}

// A ratio above ram lowers the level to llow but never raises it, so 7 stays 7 under Llow10.
// Otherwise the level becomes 20, or lvip (50 by default) when the ratio is as low as 1 and the
// calls exceed ram. A bar needs a ratio above ram - 1: under Ram3, 9/3 is listed and 6/3 is not.
// Users without messages get their own row whatever ram is. For Ram-32768, a 16-bit ram - 1 would
// wrap to 32767 and lose the bar.
TEST(AssessTest, LevelsAndRows) {
  const struct {
    Words words;
    int16_t calls, messages, level;
    int16_t levelAfter;
    RowKind row;
  } cases[] = {
      {{"Ram3", "Llow10"}, 9, 3, 5, 20, RowKind::bar},       // 3.0: within, still listed
      {{"Ram3", "Llow10"}, 6, 3, 100, 20, RowKind::none},    // 2.0 = ram - 1: no row
      {{"Ram3", "Llow10"}, 30, 5, 100, 10, RowKind::bar},    // over: down to llow
      {{"Ram3", "Llow10"}, 30, 5, 7, 7, RowKind::bar},       // already below llow
      {{"Ram3", "Llow10"}, 30, 5, 10, 10, RowKind::bar},
      {{"Ram3", "Llow10"}, 4, 4, 100, 50, RowKind::none},    // ratio 1, calls > ram: lvip
      {{"Ram3", "Llow10"}, 3, 3, 100, 20, RowKind::none},    // calls not above ram
      {{"Ram3", "Llow10"}, 5, 0, 100, 10, RowKind::noMessages},
      {{"Ram3", "Llow10"}, 5, -1, 100, 10, RowKind::noMessages},
      {{"Ram3", "Llow10"}, 1000, 1, 100, 10, RowKind::bar},
      {{"Ram10", "Lvip40"}, 10, 10, 100, 20, RowKind::none},
      {{"Ram10", "Lvip40"}, 11, 11, 100, 40, RowKind::none},
      {{"Ram10", "Lvip40"}, 0, 3, 100, 20, RowKind::none},   // 0.0, calls not above ram
      {{"Ram1000", "Llow10"}, 5, 0, 100, 20, RowKind::noMessages},  // 1000.0 within
      {{"Ram1001", "Llow10"}, 5, 0, 100, 20, RowKind::noMessages},
      // ram below 1: lvip first, then llow compares the level lvip set.
      {{"Ram-1", "Llow10"}, 0, 3, 100, 10, RowKind::bar},
      {{"Ram-1", "Llow60"}, 0, 3, 100, 50, RowKind::bar},
      // ram - 1 does not wrap: -32769 is below every ratio.
      {{"Ram-32768", "Llow10"}, 30, 5, 100, 10, RowKind::bar},
      // No level mode: levels stay, rows are still chosen.
      {{"Ram3"}, 30, 5, 100, 100, RowKind::bar},
      {{"Ram3"}, 4, 4, 100, 100, RowKind::none},
      {{"Ram3"}, 5, 0, 100, 100, RowKind::noMessages},
  };
  for (const auto& c : cases) {
    const UserRecord before = Record(Fields(c.calls, c.messages, c.level));
    UserRecord user = before;
    UserVerdict v = AssessUser(user, ParseOptions(c.words), kToday);
    SCOPED_TRACE(Join(c.words) + std::to_string(c.calls) + "/" + std::to_string(c.messages));
    EXPECT_FALSE(IsDeleted(v));
    EXPECT_FALSE(v.untouchable);
    EXPECT_EQ(v.levelBefore, c.level);
    EXPECT_EQ(SecurityLevel(user), c.levelAfter);
    EXPECT_EQ(v.row, c.row);
    EXPECT_TRUE(OnlyLevelAndFlagsDiffer(user, before));
    // The flag reflects the final level against the first, so a user already at the target level
    // counts as unchanged.
    EXPECT_EQ(v.levelChanged, c.levelAfter != c.level);
    EXPECT_FALSE(v.flagsChanged);
  }
}

// Sets bonusLevel directly, because Ram3 alone leaves the level at 100 for these same 4 calls and
// 4 messages. AssessUser must therefore go by the setting itself and not require the other level
// settings.
TEST(AssessTest, LvipAppliesWithoutLevelMode) {
  RunSettings settings = ParseOptions({"Ram3"});
  settings.bonusLevel = 50;
  UserRecord user = Record(Fields(4, 4, 100));
  AssessUser(user, settings, kToday);
  EXPECT_EQ(SecurityLevel(user), 50);
}

// With 5 messages, 10 calls give 2.0, within Ram3, and 30 give 6.0, over it. Within, the Fnor flag
// is set and the Flow flag cleared; over, the reverse. The second start leaves A1 clear, since
// otherwise the user would be untouchable and no flag would switch.
TEST(AssessTest, FlagSwitching) {
  // D4 is bit 3 of byte 3, C5 bit 4 of byte 2.
  const uint8_t starts[][4] = {{0, 0, 0, 0}, {0xFE, 0xFF, 0xFF, 0xFF}, {0, 0, 0x10, 0}};
  const struct {
    Words words;
    int16_t calls;  // 5 messages each
    uint8_t setBits[4];
    uint8_t clearedBits[4];
  } cases[] = {
      {{"Ram3", "FnorD4", "FlowC5"}, 10, {0, 0, 0, 0x08}, {0, 0, 0x10, 0}},  // within
      {{"Ram3", "FnorD4", "FlowC5"}, 30, {0, 0, 0x10, 0}, {0, 0, 0, 0x08}},  // over
      {{"Ram3", "FnorD4", "FlowD4"}, 10, {0, 0, 0, 0}, {0, 0, 0, 0x08}},     // same flag: off
      {{"Ram3", "FnorD4", "FlowD4"}, 30, {0, 0, 0, 0}, {0, 0, 0, 0x08}},
      {{"Ram3", "FnorD4"}, 10, {0, 0, 0, 0x08}, {0, 0, 0, 0}},  // only Fnor: flow touches nothing
      {{"Ram3", "FnorD4"}, 30, {0, 0, 0, 0}, {0, 0, 0, 0x08}},
      {{"Ram3", "FlowB8"}, 30, {0, 0x80, 0, 0}, {0, 0, 0, 0}},
      {{"Ram3", "FnorD9", "FlowE1"}, 10, {0, 0, 0, 0}, {0, 0, 0, 0}},  // no flag named
      {{"Ram3", "FnorD9", "FlowE1"}, 30, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    for (const auto& start : starts) {
      test::UserFields fields = Fields(c.calls, 5, 20);
      std::memcpy(fields.flags, start, 4);
      const UserRecord before = Record(fields);
      UserRecord user = before;
      UserVerdict v = AssessUser(user, ParseOptions(c.words), kToday);
      SCOPED_TRACE(Join(c.words) + std::to_string(c.calls) + " from " + std::to_string(start[0]));
      ASSERT_FALSE(v.untouchable);
      for (int i = 0; i < 4; ++i) {
        // Clearing comes after setting, so a flag named by both words ends up off. Starting from
        // 0x10 in byte 2, a user within the ratio gets (0x10 | 0) & ~0x10 = 0.
        uint8_t expected = static_cast<uint8_t>((start[i] | c.setBits[i]) & ~c.clearedBits[i]);
        EXPECT_EQ(Flags(user)[i], expected) << "byte " << i;
      }
      EXPECT_EQ(SecurityLevel(user), 20);  // no level mode
      EXPECT_TRUE(OnlyLevelAndFlagsDiffer(user, before));
      EXPECT_FALSE(v.levelChanged);
      // Compares real bytes, because a switch can find its flag already in the wanted state;
      // FlowB8 on a start of 0xFF changes nothing.
      EXPECT_EQ(v.flagsChanged, std::memcmp(Flags(user), Flags(before), 4) != 0);
    }
  }
}

// The users cover a ratio over ram, a ratio of 1, no calls and no messages, so each would be a
// candidate for some change if a mode were on. Flag D4 starts set so that a stray clearing would
// show as well as a stray setting.
TEST(AssessTest, NoModesChangeNoRecord) {
  const int16_t users[][3] = {{30, 5, 100}, {4, 4, 100}, {0, 3, 7}, {5, 0, 20}, {1000, 1, 1}};
  for (const auto& u : users) {
    test::UserFields fields = Fields(u[0], u[1], u[2]);
    fields.flags[3] = 0x08;
    const UserRecord before = Record(fields);
    UserRecord user = before;
    AssessUser(user, ParseOptions({"Ram3", "Kil0", "Del30", "Log"}), kToday);
    EXPECT_TRUE(SameBytes(user, before)) << u[0] << "/" << u[1];
  }
}

}  // namespace
}  // namespace qc
