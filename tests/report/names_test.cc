#include "report/names.h"

#include <gtest/gtest.h>

#include <string>

namespace qc {
namespace {

TEST(PrintableNameTest, ControlBytesBecomeQuestionMarksOthersStay) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"Plain Name", "Plain Name"},
      {std::string("a\x01" "b"), "a?b"},
      {"\x1b[2Jhi", "?[2Jhi"},
      {std::string("x\x1f"), "x?"},
      {std::string("\x7f" "del"), "?del"},
      {"\t\n\r", "???"},
      {std::string("\x80\xff \xb3"), std::string("\x80\xff \xb3")},
      {std::string("\x20\x7e\x81"), std::string("\x20\x7e\x81")},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintableName(c.name), c.shown) << "name bytes: " << c.name.size();
  }
}

TEST(PrintableNameTest, EveryByteValueClassified) {
  for (int b = 1; b < 256; ++b) {
    const std::string shown = PrintableName(std::string(1, static_cast<char>(b)));
    ASSERT_EQ(shown.size(), 1u);
    const bool control = b <= 0x1F || b == 0x7F;
    EXPECT_EQ(shown[0], control ? '?' : static_cast<char>(b)) << "byte " << b;
  }
}

}  // namespace
}  // namespace qc
