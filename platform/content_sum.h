// A checksum of a file's bytes, made as they are written (platform/file.h)
// and again, when a file's content is asked about, as they are read: the
// swap tells a file it wrote from one another program wrote to by it,
// whatever the file's times say. 64-bit FNV-1a over 8-byte words in four
// lanes, then the lanes, the bytes of an unfinished word and the length:
// each word's step is a bijection of its lane, so a file that differs from
// the one summed in any one word never gives the same sum, and two
// writes meet by chance only.
#ifndef QUILLCOUNT_PLATFORM_CONTENT_SUM_H_
#define QUILLCOUNT_PLATFORM_CONTENT_SUM_H_

#include <cstddef>
#include <cstdint>

namespace qc {

class ContentSum {
 public:
  // Adds `count` bytes; the sum does not depend on how the bytes are cut
  // into calls.
  void Add(const void* data, size_t count);
  uint64_t Value() const;

 private:
  static constexpr size_t kStripe = 32;  // four lanes of one word
  void AddStripes(const unsigned char* bytes, size_t stripes);

  uint64_t lanes_[4] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull, 0xcbf29ce4cbf29ce4ull,
                        0x8422232584222325ull};
  uint64_t length_ = 0;
  unsigned char tail_[kStripe] = {};
  size_t tailUsed_ = 0;
};

// What is known of a file's content: its sum, or nothing (a file the run
// did not write, or a journal of an earlier version).
struct KnownSum {
  bool known = false;
  uint64_t value = 0;
};
inline bool operator==(const KnownSum& a, const KnownSum& b) {
  return a.known == b.known && (!a.known || a.value == b.value);
}

}  // namespace qc

#endif  // QUILLCOUNT_PLATFORM_CONTENT_SUM_H_
