// A checksum of a file's bytes, made as they are written (platform/file.h)
// and again, when a file's content is asked about, as they are read: the
// swap tells a file it wrote from one another program wrote to by it,
// whatever the file's times say. It is made for every byte of every night,
// so it costs two vector additions per stripe of 32 bytes (per two stripes
// where the processor has AVX-512): the 8-byte words in four lanes,
// each lane keeping the sum of its words and the sum of those sums (mod
// 2^64, as Fletcher's), then the lanes, the bytes of an unfinished stripe
// and the length mixed one by one through a 64-bit finaliser. A file that differs from the one
// summed in one word, or in words of different lanes, always leaves a lane
// with other sums (a change that keeps both sums of a lane takes changes of
// it that cancel in both, which a rewritten record does not make by
// chance), and two lane states then give the same 64 bits by chance only.
// It is no defence against a writer that seeks a collision.
#ifndef QUILLCOUNT_PLATFORM_CONTENT_SUM_H_
#define QUILLCOUNT_PLATFORM_CONTENT_SUM_H_

#include <cstddef>
#include <cstdint>

namespace qc {

// The two sums of each of the four lanes.
struct LaneSums {
  uint64_t sums[4] = {0, 0, 0, 0};        // of each lane's words
  uint64_t sumsOfSums[4] = {0, 0, 0, 0};  // of each lane's sums, word by word
};
// The loops that add whole stripes of 32 bytes to the sums: the plain one,
// one that makes each addition of four lanes one instruction (AVX2), and
// one that adds two stripes in one instruction (AVX-512). All give the same
// sums; ContentSum takes the widest the processor has (asked once), and the
// tests run each one this processor can, the plain one whatever it is.
enum class StripeLoop { kPlain, kFourLanes, kEightLanes };
StripeLoop StripeLoopInUse();
// Whether this processor can run `how` (kPlain always).
bool CanSumStripes(StripeLoop how);
// Adds `stripes` stripes by `how`, which this processor must be able to run.
void SumStripes(StripeLoop how, LaneSums& lanes, const unsigned char* bytes, size_t stripes);

class ContentSum {
 public:
  // Adds `count` bytes; the sum does not depend on how the bytes are cut
  // into calls.
  void Add(const void* data, size_t count);
  uint64_t Value() const;

 private:
  static constexpr size_t kStripe = 32;  // four lanes of one word
  void AddStripes(const unsigned char* bytes, size_t stripes);

  LaneSums lanes_;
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
