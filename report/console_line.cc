#include "report/console_line.h"

#include <cstring>

#include "report/console.h"
#include "report/format.h"

namespace qc {

namespace {

constexpr size_t kLineRoom = 136;
constexpr size_t kLongestNameOnTheStack = 200;

// The line of a user whose name (up to its first zero byte) is `length`
// bytes long, written at `to`, which has room for length + kLineRoom bytes.
size_t PutUserLine(char* to, const char* name, size_t length, int16_t levelBefore, float ratio) {
  // "\n\r  > User : %-30s - Niveau : %5d - Ratio : %7.2f"
  static const char kStart[] = "\n\r  > User : ";
  static const char kLevel[] = " - Niveau : ";
  static const char kRatio[] = " - Ratio : ";
  char* const begin = to;
  to = PutLeft(to, kStart, sizeof kStart - 1, 0);
  to = PutLeft(to, name, length, kConsoleNameWidth);
  to = PutLeft(to, kLevel, sizeof kLevel - 1, 0);
  to = PutInt(to, levelBefore, 5);
  to = PutLeft(to, kRatio, sizeof kRatio - 1, 0);
  to = PutFixed2(to, ratio, 7);
  return static_cast<size_t>(to - begin);
}

}  // namespace

std::string UserLineText(const std::string& name, int16_t levelBefore, float ratio) {
  const size_t length = strlen(name.c_str());
  std::string line(length + kLineRoom, '\0');
  line.resize(PutUserLine(&line[0], name.c_str(), length, levelBefore, ratio));
  return line;
}

void ShowUserLine(int16_t& userLineColour, const std::string& name, int16_t levelBefore,
                  float ratio) {
  userLineColour = (userLineColour == 3) ? 2 : 3;
  ConsoleSetColour(userLineColour);
  const size_t length = strlen(name.c_str());
  if (length > kLongestNameOnTheStack) {
    ConsoleWrite(UserLineText(name, levelBefore, ratio));
    return;
  }
  char line[kLongestNameOnTheStack + kLineRoom];
  ConsoleWrite(line, PutUserLine(line, name.c_str(), length, levelBefore, ratio));
}

}  // namespace qc
