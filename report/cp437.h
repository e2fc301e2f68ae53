// Code page 437 as the console shows it: every byte as its glyph in UTF-8,
// line feed and carriage return as themselves (they move the cursor).
#ifndef QUILLCOUNT_REPORT_CP437_H_
#define QUILLCOUNT_REPORT_CP437_H_

#include <cstddef>
#include <string>

namespace qc {

std::string Cp437ToUtf8(const std::string& cp437);

// The most bytes ConvertToUtf8 writes for one byte of code page 437.
constexpr size_t kUtf8BytesPerGlyph = 3;
// Writes the UTF-8 form of `size` code page 437 bytes at `to`, which has
// room for kUtf8BytesPerGlyph times as many; gives the number of bytes
// written.
size_t ConvertToUtf8(char* to, const char* cp437, size_t size);
// The same, for `size` bytes at `cp437` of which `readable` (at least
// `size`) may be read: printable ASCII is taken sixteen bytes at a time.
// `to` has room for kUtf8BytesPerGlyph * size + 16 bytes.
size_t ConvertToUtf8Within(char* to, const char* cp437, size_t size, size_t readable);

}  // namespace qc

#endif  // QUILLCOUNT_REPORT_CP437_H_
