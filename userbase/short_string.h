// Length-prefixed strings inside fixed-size record fields.
#ifndef QUILLCOUNT_USERBASE_SHORT_STRING_H_
#define QUILLCOUNT_USERBASE_SHORT_STRING_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace qc {

// The text of a ShortString field: the length byte n, then n characters,
// cut before the first zero byte and to at most `capacity` characters.
// `fieldSize` is how many bytes of the field are there (length byte
// included); characters beyond it do not exist.
std::string ShortStringText(const uint8_t* field, size_t fieldSize, size_t capacity);
// The number of characters of that text, which begins at field + 1.
size_t ShortStringLength(const uint8_t* field, size_t fieldSize, size_t capacity);
// Writes `text`, cut to `capacity` characters and to the `fieldSize` bytes
// of the field, with its length byte; the bytes after it stay as they are.
void SetShortString(uint8_t* field, size_t fieldSize, size_t capacity, const std::string& text);

}  // namespace qc

#endif  // QUILLCOUNT_USERBASE_SHORT_STRING_H_
