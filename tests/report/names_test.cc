#include "report/names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/bbs_dir.h"
#include "userbase/records.h"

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

// What every line copies of a shown name: the printable name, then blanks
// to the end of the padded field, whatever the record holds after it.
void ExpectShown(const ShownName& shown, const std::string& name, const std::string& where) {
  const std::string printable = PrintableName(name);
  ASSERT_EQ(shown.length, printable.size()) << where;
  EXPECT_EQ(std::string(shown.padded, shown.length), printable) << where;
  EXPECT_EQ(std::string(shown.padded + shown.length, kShownNamePadded - shown.length),
            std::string(kShownNamePadded - shown.length, ' '))
      << where;
  bool ascii = true;
  for (unsigned char c : printable) ascii = ascii && c < 0x80;
  EXPECT_EQ(shown.ascii, ascii) << where;
}

TEST(ShownNameTest, EveryByteAtEveryPlaceOfEveryLength) {
  for (size_t length = 1; length <= kShownNameCapacity; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (int b = 1; b < 256; ++b) {
        std::string name(length, 'n');
        name[at] = static_cast<char>(b);
        UserRecord user;
        memset(user.bytes, 0x1B, sizeof user.bytes);  // escapes after the name must stay out
        SetName(user, name);
        ShownName shown;
        ShowName(shown, user);
        ExpectShown(shown, name, "byte " + std::to_string(b) + " at " + std::to_string(at) +
                                     " of " + std::to_string(length));
        if (HasFailure()) return;
      }
    }
  }
}

TEST(ShownNameTest, CutAsTheRecordsTextIs) {
  UserRecord user;
  memcpy(user.bytes, test::OpaqueBytes(sizeof user.bytes, 3).data(), sizeof user.bytes);
  for (int lengthByte : {0, 1, 7, 8, 9, 35, 36, 200, 255}) {
    user.bytes[kNameOffset] = static_cast<uint8_t>(lengthByte);
    for (size_t zeroAt : {size_t{0}, size_t{5}, size_t{8}, size_t{34}, size_t{99}}) {
      UserRecord withZero = user;
      if (zeroAt < kShownNameCapacity) withZero.bytes[kNameOffset + 1 + zeroAt] = 0;
      ShownName shown;
      ShowName(shown, withZero);
      ExpectShown(shown, NameText(withZero),
                  "length byte " + std::to_string(lengthByte) + ", zero at " + std::to_string(zeroAt));
    }
  }
  // A text ends at its first zero byte, like %s, and is cut to the capacity.
  ExpectShown(ShowName(std::string("ab\0\x01" "cd", 6)), "ab", "zero");
  ExpectShown(ShowName(std::string(40, '')), std::string(35, ''), "long");
}

}  // namespace
}  // namespace qc
