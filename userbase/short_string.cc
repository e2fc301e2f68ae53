#include "userbase/short_string.h"

namespace qc {

std::string ShortStringText(const uint8_t* field, size_t fieldSize, size_t capacity) {
  if (fieldSize == 0) return std::string();
  size_t n = field[0];
  if (n > capacity) n = capacity;  // a length byte beyond the capacity is cut
  if (n > fieldSize - 1) n = fieldSize - 1;
  std::string text;
  for (size_t i = 1; i <= n; ++i) {
    if (field[i] == 0) break;
    text += static_cast<char>(field[i]);
  }
  return text;
}

}  // namespace qc
