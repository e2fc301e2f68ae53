#include "assess/day_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "userbase/records.h"

namespace qc {
namespace {

int16_t DayNumberOf(const std::string& lastDate) {
  DateParts p = ParseLastDate(lastDate);
  return DayNumber(p.day, p.month, p.year);
}

TEST(DayNumberTest, KnownDates) {
  const struct {
    const char* date;
    int32_t wide;
    int16_t reduced;
  } cases[] = {
      {"03-15-91", 33344, -32192},
      {"12-31-91", 33635, -31901},
      {"01-01-92", 33636, -31900},
      {"08-16-89", 32767, 32767},
      {"08-17-89", 32768, -32768},
      {"12-31-99", 36557, -28979},
      {"01-01-00", 33, 33},  // year 0 is divisible by 4
      {"02-29-24", 8858, 8858},
      {"03-01-24", 8858, 8858},
      {"01-31-23", 8463, 8463},
      {"02-01-23", 8463, 8463},
      {"02-28-23", 8490, 8490},
      {"03-01-23", 8493, 8493},
      {"00-00-00", 2, 2},
      {"12-19-24", 9151, 9151},
  };
  for (const auto& c : cases) {
    DateParts p = ParseLastDate(c.date);
    EXPECT_EQ(DayNumberWide(p.day, p.month, p.year), c.wide) << c.date;
    EXPECT_EQ(DayNumber(p.day, p.month, p.year), c.reduced) << c.date;
  }
}

TEST(DayNumberTest, DifferenceAcrossTheSixteenBitReduction) {
  EXPECT_EQ(static_cast<int16_t>(DayNumberOf("01-01-92") - DayNumberOf("12-31-91")), 1);
  EXPECT_EQ(static_cast<int16_t>(DayNumberOf("08-17-89") - DayNumberOf("08-16-89")), 1);
}

TEST(DayNumberTest, AdjustmentForJanuaryAndFebruary) {
  // Before March: 2 extra in a year divisible by 4 (negative ones too), else 1.
  const struct {
    int32_t day, month, year, expected;
  } cases[] = {
      {1, 2, 24, 8830},  // 8766 + 61.12 + 1 + 2
      {1, 2, 23, 8463},  // 8400.75 + 61.12 + 1 + 1
      {1, 3, 24, 8858},  // 8766 + 91.68 + 1
      {0, 0, -4, -1459},   // -1461 + 0 + 0 + 2
      {0, 0, -3, -1094},   // -1095.75 + 1, truncated toward zero
      {0, -1, 0, -28},     // -30.56 + 2, month below 3
      {1, 1, 2024, 739299},  // full years work too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DayNumberWide(c.day, c.month, c.year), c.expected)
        << c.day << "/" << c.month << "/" << c.year;
  }
}

TEST(DayNumberTest, ReductionIsTheLowSixteenBits) {
  EXPECT_EQ(DayNumberWide(0, 0, 179), 65380);  // 65379.75 + 1
  EXPECT_EQ(DayNumber(0, 0, 179), -156);
  EXPECT_EQ(DayNumberWide(0, 0, 180), 65747);  // 65745 + 2
  EXPECT_EQ(DayNumber(0, 0, 180), 211);
  EXPECT_EQ(DayNumber(31, 12, 99), -28979);
}

TEST(DayNumberTest, ParseLastDate) {
  const struct {
    std::string text;
    int16_t day, month, year;
  } cases[] = {
      {"03-15-91", 15, 3, 91},
      {"12-31-99", 31, 12, 99},
      {"00-00-00", 0, 0, 0},
      {"--------", 0, 0, 0},
      {"", 0, 0, 0},
      {"ab-cd-ef", 0, 0, 0},
      {" 3- 5- 9", 5, 3, 9},
      {"-3-15-91", 15, 3, 91},       // leading '-' skipped in the month field
      {"3-15-91", 5, 3, 1},          // fixed positions, not fields
      {"03+15+91", 15, 3, 91},
      {"03-15--5", 15, 3, -5},       // a '-' at position 6 is the year's sign
      {"01-234-5", 234, 1, 0},       // the day field's '-' at 6 is cut away
      {"012-15-9", 0, 12, -9},       // the month field's '-' at 3 empties the day
      {"1-2-3456", 3456, 1, 56},
      {"99999999", -31073, -7937, 99},  // modulo 65536
      // Fields starting at or beyond the end of a short text give 0.
      {"03-15", 15, 3, 0},
      {"03-15-", 15, 3, 0},
      {"03-", 0, 3, 0},
      {"03", 0, 3, 0},
      {"1", 0, 1, 0},
      {std::string("03-15-91", 8) + "77", 15, 3, 91},  // only 8 characters
  };
  for (const auto& c : cases) {
    DateParts p = ParseLastDate(c.text);
    EXPECT_EQ(p.day, c.day) << '"' << c.text << '"';
    EXPECT_EQ(p.month, c.month) << '"' << c.text << '"';
    EXPECT_EQ(p.year, c.year) << '"' << c.text << '"';
  }
}

TEST(DayNumberTest, ShortTextAfterALongOneLeavesNothingBehind) {
  ParseLastDate("11-22-33");
  DateParts p = ParseLastDate("07");
  EXPECT_EQ(p.month, 7);
  EXPECT_EQ(p.day, 0);
  EXPECT_EQ(p.year, 0);
}

TEST(DayNumberTest, ComputeToday) {
  const struct {
    LocalDate date;
    int16_t expected;
  } cases[] = {
      {{19, 12, 2024}, 9151},
      {{1, 1, 2000}, 33},
      {{31, 12, 1999}, -28979},
      {{15, 3, 1991}, -32192},
  };
  for (const auto& c : cases) {
    Today t = ComputeToday(c.date);
    EXPECT_EQ(t.dayNumber, c.expected) << c.date.year;
    EXPECT_EQ(t.date.day, c.date.day);
    EXPECT_EQ(t.date.month, c.date.month);
    EXPECT_EQ(t.date.year, c.date.year);
  }
}

TEST(DayNumberTest, DaysSinceLastCallWithinACenturyIsTheSixteenBitDifference) {
  const struct {
    LocalDate today;
    const char* lastDate;
    int32_t expected;
  } cases[] = {
      {{19, 12, 2024}, "12-19-24", 0},
      {{19, 12, 2024}, "12-18-24", 1},
      {{19, 12, 2024}, "11-19-24", 30},
      {{19, 12, 2024}, "12-20-24", -1},  // a date ahead in this century
      {{1, 3, 2024}, "02-29-24", 0},     // month ends: 0 to 3 days
      {{1, 3, 2023}, "02-28-23", 3},
      {{15, 6, 2026}, "01-01-00", 9661},
      {{31, 12, 1999}, "08-16-89", 3790},  // across the reduction
      {{1, 1, 1992}, "12-31-91", 1},
  };
  for (const auto& c : cases) {
    Today today = ComputeToday(c.today);
    int32_t d = DaysSinceLastCall(ParseLastDate(c.lastDate), today);
    EXPECT_EQ(d, c.expected) << c.lastDate;
    EXPECT_EQ(d, static_cast<int16_t>(today.dayNumber - DayNumberOf(c.lastDate))) << c.lastDate;
  }
}

TEST(DayNumberTest, DaysSinceLastCallPlacesLaterYearsInThePreviousCentury) {
  const struct {
    LocalDate today;
    const char* lastDate;
    int32_t expected;
  } cases[] = {
      {{1, 1, 2000}, "12-31-99", 1},        // not the wrapped 29012
      {{15, 1, 2026}, "12-31-99", 9511},    // about 26 years
      {{15, 1, 2026}, "12-31-27", 35809},   // 1927: beyond 16 bits
      {{15, 1, 2026}, "12-31-26", -351},    // 2026, later this year
      {{1, 1, 2100}, "12-31-99", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DaysSinceLastCall(ParseLastDate(c.lastDate), ComputeToday(c.today)), c.expected)
        << c.lastDate << " seen in " << c.today.year;
  }
}

// The record's lastDate read in place must be what the text made from the
// record parses to, for every length byte and every byte at each place of
// the field (and beside it, which must not count).
bool SameParts(const DateParts& a, const DateParts& b) {
  return a.day == b.day && a.month == b.month && a.year == b.year;
}

TEST(LastCallDate, InPlaceIsTheTextParseForEveryByteAtEveryPlace) {
  const char usual[] = "03-15-91";
  UserRecord user;
  for (int length = 0; length < 256; ++length) {
    for (size_t place = 0; place <= kLastDateFieldSize; ++place) {  // the byte after the field too
      for (int byte = 0; byte < 256; ++byte) {
        memset(user.bytes, 0x5A, sizeof user.bytes);
        user.bytes[kLastDateOffset] = static_cast<uint8_t>(length);
        memcpy(user.bytes + kLastDateOffset + 1, usual, 8);
        if (place > 0) user.bytes[kLastDateOffset + place] = static_cast<uint8_t>(byte);
        const DateParts inPlace = LastCallDate(user);
        const DateParts viaText = ParseLastDate(LastDateText(user));
        ASSERT_TRUE(SameParts(inPlace, viaText))
            << "length " << length << ", byte " << byte << " at " << place << ": "
            << inPlace.month << "/" << inPlace.day << "/" << inPlace.year << " against "
            << viaText.month << "/" << viaText.day << "/" << viaText.year;
        if (place == 0) break;  // the usual date itself, once per length
      }
    }
  }
}

TEST(LastCallDate, InPlaceIsTheTextParseForMixedFields) {
  // Every place drawn from the bytes the fields treat specially.
  const uint8_t alphabet[] = {0, '0', '1', '9', '-', '+', ' ', '\t', '/', 'a', 0x80, 0xFF};
  uint64_t state = 0x243F6A8885A308D3ull;
  UserRecord user;
  memset(user.bytes, 0, sizeof user.bytes);
  for (int round = 0; round < 200000; ++round) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    uint64_t bits = state;
    user.bytes[kLastDateOffset] = static_cast<uint8_t>(bits % 11);  // lengths 0 to 10
    bits /= 11;
    for (size_t i = 1; i < kLastDateFieldSize; ++i) {
      user.bytes[kLastDateOffset + i] = alphabet[bits % sizeof alphabet];
      bits /= sizeof alphabet;
    }
    const DateParts inPlace = LastCallDate(user);
    const DateParts viaText = ParseLastDate(LastDateText(user));
    ASSERT_TRUE(SameParts(inPlace, viaText))
        << "\"" << std::string(reinterpret_cast<const char*>(user.bytes + kLastDateOffset + 1), 8)
        << "\" length " << int(user.bytes[kLastDateOffset]);
  }
}

TEST(LastCallDate, UsualDatesAndTheirCuts) {
  const struct {
    uint8_t length;
    const char* bytes;  // eight bytes
    int16_t month, day, year;
  } cases[] = {
      {8, "03-15-91", 3, 15, 91},
      {255, "12-31-99", 12, 31, 99},  // a length byte beyond the field keeps eight
      {5, "03-15-91", 3, 15, 0},      // the year cut off
      {0, "03-15-91", 0, 0, 0},
      {8, "03-1\0-91", 3, 1, 0},  // a zero byte ends the text
  };
  for (const auto& c : cases) {
    UserRecord user;
    memset(user.bytes, 0, sizeof user.bytes);
    user.bytes[kLastDateOffset] = c.length;
    memcpy(user.bytes + kLastDateOffset + 1, c.bytes, 8);
    const DateParts parts = LastCallDate(user);
    EXPECT_EQ(parts.month, c.month) << c.bytes << " length " << int(c.length);
    EXPECT_EQ(parts.day, c.day) << c.bytes << " length " << int(c.length);
    EXPECT_EQ(parts.year, c.year) << c.bytes << " length " << int(c.length);
  }
}

TEST(DayNumberTest, TodaysWideDayNumberIsTheFormulasForTheFullYear) {
  for (const LocalDate& date : {LocalDate{19, 12, 2024}, LocalDate{1, 1, 2000},
                                LocalDate{29, 2, 1996}, LocalDate{31, 12, 2099}}) {
    EXPECT_EQ(ComputeToday(date).wideDayNumber, DayNumberWide(date.day, date.month, date.year))
        << date.year;
  }
}

// The days of a record's last call, looked up, against the plain count: for
// usual dates of every month and year (twice each, so that the second is a
// lookup), alternating between todays so that a count kept for another day
// would show, and for fields that are not usual dates.
TEST(DaysSinceLastCallOf, IsThePlainCountForEveryDateAndEveryToday) {
  const Today todays[] = {ComputeToday(LocalDate{20, 12, 2026}), ComputeToday(LocalDate{1, 3, 2000}),
                          ComputeToday(LocalDate{29, 2, 1996})};
  const char* const days[] = {"00", "01", "15", "28", "29", "31", "99"};
  UserRecord user;
  memset(user.bytes, 0x5A, sizeof user.bytes);
  long checked = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int month = 0; month < 100; ++month) {
      for (const char* day : days) {
        for (int year = 0; year < 100; ++year) {
          char text[16];
          snprintf(text, sizeof text, "%02d-%s-%02d", month, day, year);
          user.bytes[kLastDateOffset] = static_cast<uint8_t>(8 + (year % 3) * 100);  // 8, 108, 208
          memcpy(user.bytes + kLastDateOffset + 1, text, 8);
          const Today& today = todays[static_cast<size_t>(month + year + pass) % 3];
          ASSERT_EQ(DaysSinceLastCallOf(user, today), DaysSinceLastCall(LastCallDate(user), today))
              << text << " pass " << pass;
          ++checked;
        }
      }
    }
  }
  const struct {
    uint8_t length;
    const char* bytes;  // eight bytes
  } unusual[] = {{5, "03-15-91"}, {0, "03-15-91"}, {8, "03-1\0-91"}, {8, "3-15-91 "},
                 {8, "03/15/91"}, {9, "-3-15-91"}, {8, "03-15-9a"}, {7, "03-15-91"}};
  for (const auto& c : unusual) {
    for (const Today& today : todays) {
      user.bytes[kLastDateOffset] = c.length;
      memcpy(user.bytes + kLastDateOffset + 1, c.bytes, 8);
      EXPECT_EQ(DaysSinceLastCallOf(user, today), DaysSinceLastCall(LastCallDate(user), today))
          << c.bytes << " length " << int(c.length);
    }
  }
  EXPECT_EQ(checked, 2 * 100 * 7 * 100);
}

}  // namespace
}  // namespace qc
