/*
 * Reads and writes text kept as a length byte and its characters, with the length held to both the
 * capacity and the bytes present.
 */
#include "userbase/short_string.h"

#include <cstring>

namespace qc {

size_t ShortStringLength(const uint8_t* field, size_t fieldSize, size_t capacity) {
  if (fieldSize == 0) return 0;
  size_t n = field[0];
  if (n > capacity) n = capacity;  // a length byte beyond the capacity is cut
  // A length byte of 200 with capacity 8 becomes 8, and then 4 if only five bytes of the field are
  // there.
  if (n > fieldSize - 1) n = fieldSize - 1;
  const void* zero = n > 0 ? std::memchr(field + 1, 0, n) : nullptr;
  if (zero) n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - (field + 1));
  return n;
}

std::string ShortStringText(const uint8_t* field, size_t fieldSize, size_t capacity) {
  return std::string(reinterpret_cast<const char*>(field + 1),
                     ShortStringLength(field, fieldSize, capacity));
}

void SetShortString(uint8_t* field, size_t fieldSize, size_t capacity, const std::string& text) {
  if (fieldSize == 0) return;
  size_t n = text.size();
  if (n > capacity) n = capacity;
  if (n > fieldSize - 1) n = fieldSize - 1;
  // One byte holds at most 255, so the capacity must not be larger.
  field[0] = static_cast<uint8_t>(n);
  std::memcpy(field + 1, text.data(), n);
}

}  // namespace qc
