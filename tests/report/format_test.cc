// The hand-made fields against printf itself, over every value the run can
// hand them: ratios of any 16-bit call count to many message counts, every
// 16-bit level.
#include "report/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qc {
namespace {

std::string Printf2(float value, int width) {
  char text[600];
  snprintf(text, sizeof text, "%*.2f", width, static_cast<double>(value));
  return text;
}

std::string Fixed2(float value, size_t width) {
  char text[600];
  memset(text, 'x', sizeof text);
  const char* const end = PutFixed2(text, value, width);
  return std::string(text, static_cast<size_t>(end - text));
}

TEST(FormatTest, RatiosOfEverySixteenBitCallCountMatchPrintf) {
  const int messageCounts[] = {1,  2,  3,  4,  5,  6,  7,   8,   9,    10,   11,   12,   13,
                               16, 20, 24, 25, 32, 40, 64,  99,  100,  125,  128,  333,  997,
                               1000, 1024, 4096, 9999, 10000, 16384, 30000, 32767};
  long mismatches = 0;
  for (int messages : messageCounts) {
    for (int calls = -32768; calls <= 32767; ++calls) {
      const float ratio = static_cast<float>(calls) / static_cast<float>(messages);
      const FieldText field = RatioText(ratio);
      const std::string text(field.bytes, field.length);
      if (Fixed2(ratio, 7) != Printf2(ratio, 7) || text != Printf2(ratio, 7)) {
        if (++mismatches < 10) {
          ADD_FAILURE() << calls << "/" << messages << ": " << Fixed2(ratio, 7) << " and " << text
                        << " vs " << Printf2(ratio, 7);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(FormatTest, TiesNegativeZeroAndLargeValuesMatchPrintf) {
  const float values[] = {99999.99f, 99999.994f, 99999.995f, 99999.996f, 100000.0f, 9999.995f,
                          1000.0f - 0.005f, 0.004f, 0.0049999f, 1e-45f, -1e-45f,
                          0.125f,   0.375f,  0.625f,   2.5f,     -0.125f, -0.0f,   0.0f,
                          -0.001f,  0.005f,  0.015f,   1000.0f,  32768.0f, -32768.0f,
                          99.995f,  1e7f,    1.5e9f,   3e12f,    -4e13f,  1e15f,   3.4e38f,
                          1e-30f,   -1e-30f, 123.456f, 9.999f,   0.995f};
  for (float v : values) {
    const FieldText ratio = RatioText(v);
    EXPECT_EQ(std::string(ratio.bytes, ratio.length), Printf2(v, 7)) << v;
    for (size_t width : {0u, 1u, 7u, 12u}) {
      EXPECT_EQ(Fixed2(v, width), Printf2(v, static_cast<int>(width))) << v << " width " << width;
    }
  }
  // Every eighth from -1000 to 1000: each odd one is an exact tie (0.125,
  // 0.375 ...), which printf rounds to the even hundredth.
  for (int eighths = -8000; eighths <= 8000; ++eighths) {
    const float v = static_cast<float>(eighths) / 8.0f;
    ASSERT_EQ(Fixed2(v, 7), Printf2(v, 7)) << v;
    const FieldText ratio = RatioText(v);
    ASSERT_EQ(std::string(ratio.bytes, ratio.length), Printf2(v, 7)) << v;
  }
}

TEST(FormatTest, EverySixteenBitLevelMatchesPrintf) {
  // Widths on both sides of the eight bytes the usual number is made in,
  // and numbers on both sides of its five digits.
  std::vector<long> values;
  for (long level = -32768; level <= 32767; ++level) values.push_back(level);
  for (long more : {65535L, 99998L, 99999L, 100000L, 100001L, 1234567L, -99999L, -100000L}) {
    values.push_back(more);
  }
  for (long value : values) {
    for (size_t width : {0u, 1u, 5u, 7u, 8u, 9u, 16u}) {
      char text[32];
      snprintf(text, sizeof text, "%*ld", static_cast<int>(width), value);
      char put[64];
      memset(put, 'x', sizeof put);
      const char* const end = PutInt(put, value, width);
      ASSERT_EQ(std::string(put, static_cast<size_t>(end - put)), text) << value << " in " << width;
      if (width == 5 && value >= -32768 && value <= 32767) {
        // Looked up the second time round: the level's slot holds another
        // level's text the first time (slots are shared by levels 256 apart).
        for (int twice = 0; twice < 2; ++twice) {
          const char* const levelEnd = PutLevel(put, static_cast<int16_t>(value));
          ASSERT_EQ(std::string(put, static_cast<size_t>(levelEnd - put)), text) << value;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qc
