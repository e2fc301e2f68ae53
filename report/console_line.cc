#include "report/console_line.h"

#include <cstdio>

#include "platform/platform.h"

namespace qc {

std::string UserLineText(const std::string& name, int16_t levelBefore, float ratio) {
  static const char kFormat[] = "\n\r  > User : %-30s - Niveau : %5d - Ratio : %7.2f";
  const int level = levelBefore;
  const double shownRatio = static_cast<double>(ratio);
  char buffer[160];
  int n = snprintf(buffer, sizeof buffer, kFormat, name.c_str(), level, shownRatio);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  std::string line(static_cast<size_t>(n) + 1, '\0');
  snprintf(&line[0], line.size(), kFormat, name.c_str(), level, shownRatio);
  line.resize(static_cast<size_t>(n));
  return line;
}

void ShowUserLine(int16_t& userLineColour, const std::string& name, int16_t levelBefore,
                  float ratio) {
  userLineColour = (userLineColour == 3) ? 2 : 3;
  ConsoleSetColour(userLineColour);
  ConsoleWrite(UserLineText(name, levelBefore, ratio));
}

}  // namespace qc
