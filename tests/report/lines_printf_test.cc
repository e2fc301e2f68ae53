// The console line and the log's result line, made in place from their
// pieces, against printf of the formats they stand for: every 16-bit level
// and a wide sample of ratios, with names that fill, reach and overrun
// their columns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "report/console_line.h"
#include "report/format.h"
#include "report/names.h"
#include "report/ratio_log.h"
#include "support/memory_file.h"

namespace qc {
namespace {

std::string PrintfConsoleLine(const std::string& name, int level, float ratio) {
  char line[256];
  snprintf(line, sizeof line, "\n\r  > User : %-30s - Niveau : %5d - Ratio : %7.2f", name.c_str(),
           level, static_cast<double>(ratio));
  return line;
}

// As RATIO.LOG holds it: the leading line feed widened by text mode.
std::string PrintfLogLine(const std::string& name, int level, float ratio) {
  char line[256];
  snprintf(line, sizeof line, "\r\n%-26s - Level: %5d - Ratio : %7.2f", name.c_str(), level,
           static_cast<double>(ratio));
  return line;
}

std::string LogLine(const std::string& name, int16_t level, float ratio) {
  std::string sink;
  File log;
  test::OpenMemoryFile(log, &sink, FileMode::kWriteText);
  LogUserResult(log, ShowName(name), level, RatioText(ratio));
  static_cast<void>(CloseFile(log));
  return sink;
}

const char* const kNames[] = {
    "",
    "Al",
    "Abcdefghijklmnopqrstuvwxy",            // 25: one short of the log's column
    "Abcdefghijklmnopqrstuvwxyz",           // 26: the log's column exactly
    "Abcdefghijklmnopqrstuvwxyz0123",       // 30: the console's column exactly
    "Abcdefghijklmnopqrstuvwxyz01234",      // 31
    "Abcdefghijklmnopqrstuvwxyz012345678",  // 35: the longest a record holds
};

TEST(LinesAgainstPrintf, EverySixteenBitLevel) {
  long mismatches = 0;
  for (const char* name : kNames) {
    for (int level = -32768; level <= 32767; ++level) {
      const int16_t level16 = static_cast<int16_t>(level);
      const float ratio = static_cast<float>(level) / 7.0f;
      const std::string console = UserLineText(name, level16, ratio);
      const std::string log = LogLine(name, level16, ratio);
      if (console != PrintfConsoleLine(name, level, ratio) || log != PrintfLogLine(name, level, ratio)) {
        if (++mismatches < 10) {
          ADD_FAILURE() << "level " << level << ", name of " << strlen(name) << ":\n"
                        << console << "\n" << log;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Floats from every binade (every 65,521st bit pattern: subnormals, NaNs
// and infinities among them), then the floats on and next to each halfway
// point between two hundredths from -400 to 400, where rounding to even
// and the float's exact value decide the last digit.
TEST(LinesAgainstPrintf, RatiosOverAWideSampleOfFloats) {
  long checked = 0;
  long mismatches = 0;
  auto check = [&](float ratio) {
    ++checked;
    char expected[96];
    snprintf(expected, sizeof expected, "%7.2f", static_cast<double>(ratio));
    const FieldText text = RatioText(ratio);
    if (std::string(text.bytes, text.length) != expected) {
      if (++mismatches < 10) {
        ADD_FAILURE() << "ratio " << ratio << ": " << std::string(text.bytes, text.length)
                      << " vs " << expected;
      }
    }
  };
  for (uint64_t bits = 0; bits <= UINT32_MAX; bits += 65521) {
    const uint32_t pattern = static_cast<uint32_t>(bits);
    float ratio;
    memcpy(&ratio, &pattern, sizeof ratio);
    check(ratio);
  }
  for (int halves = -80000; halves <= 80000; ++halves) {
    const float halfway = static_cast<float>((2.0 * halves + 1.0) / 200.0);
    check(halfway);
    check(std::nextafter(halfway, 1e9f));
    check(std::nextafter(halfway, -1e9f));
  }
  // Every eighth is an exact tie in binary: 0.125 shows as 0.12, 0.375 as 0.38.
  for (int eighths = -8 * 4096; eighths <= 8 * 4096; ++eighths) check(static_cast<float>(eighths) / 8.0f);
  EXPECT_GT(checked, 500000);
  EXPECT_EQ(mismatches, 0);
}

// The same ratio text, made once, in both lines; and a ratio too wide for
// its seven columns moves the end of the line.
TEST(LinesAgainstPrintf, RatiosInBothLines) {
  const float ratios[] = {1000.0f, 0.125f, 0.375f, -0.0f, 32767.0f, -32768.0f, 12345.678f,
                          3.4f,    1e20f,  -3e38f, 99.995f, 0.005f};
  for (const char* name : kNames) {
    for (float ratio : ratios) {
      EXPECT_EQ(UserLineText(name, 20, ratio), PrintfConsoleLine(name, 20, ratio)) << ratio;
      EXPECT_EQ(LogLine(name, -20, ratio), PrintfLogLine(name, -20, ratio)) << ratio;
    }
  }
}

}  // namespace
}  // namespace qc
