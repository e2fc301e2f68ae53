#include "platform/content_sum.h"

#include <string.h>

namespace qc {
namespace {

// One value into the mix: a bijection of what was mixed so far whose every
// output bit hangs on every input bit (MurmurHash3's 64-bit finaliser), so
// that values differing only in their top bits do not cancel.
inline uint64_t Step(uint64_t mixed, uint64_t value) {
  uint64_t k = mixed ^ value;
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ull;
  k ^= k >> 33;
  return k;
}

}  // namespace

void ContentSum::AddStripes(const unsigned char* bytes, size_t stripes) {
  // Two lanes to a vector: the compiler makes each addition one
  // instruction for two lanes where the processor has them.
  typedef uint64_t Pair __attribute__((vector_size(16)));
  Pair sumA, sumB, sumsA, sumsB;
  memcpy(&sumA, sums_, sizeof sumA);
  memcpy(&sumB, sums_ + 2, sizeof sumB);
  memcpy(&sumsA, sumsOfSums_, sizeof sumsA);
  memcpy(&sumsB, sumsOfSums_ + 2, sizeof sumsB);
  auto stripe = [&](const unsigned char* at) {
    Pair wordsA, wordsB;
    memcpy(&wordsA, at, sizeof wordsA);
    memcpy(&wordsB, at + sizeof wordsA, sizeof wordsB);
    sumA += wordsA;
    sumB += wordsB;
    sumsA += sumA;
    sumsB += sumB;
  };
  // Four stripes to a turn of the loop: a third fewer instructions a byte.
  for (; stripes >= 4; stripes -= 4, bytes += 4 * kStripe) {
    stripe(bytes);
    stripe(bytes + kStripe);
    stripe(bytes + 2 * kStripe);
    stripe(bytes + 3 * kStripe);
  }
  for (; stripes > 0; --stripes, bytes += kStripe) stripe(bytes);
  memcpy(sums_, &sumA, sizeof sumA);
  memcpy(sums_ + 2, &sumB, sizeof sumB);
  memcpy(sumsOfSums_, &sumsA, sizeof sumsA);
  memcpy(sumsOfSums_ + 2, &sumsB, sizeof sumsB);
}

void ContentSum::Add(const void* data, size_t count) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  length_ += count;
  if (tailUsed_ > 0) {
    const size_t take = count < kStripe - tailUsed_ ? count : kStripe - tailUsed_;
    memcpy(tail_ + tailUsed_, bytes, take);
    tailUsed_ += take;
    bytes += take;
    count -= take;
    if (tailUsed_ < kStripe) return;
    AddStripes(tail_, 1);
    tailUsed_ = 0;
  }
  AddStripes(bytes, count / kStripe);
  bytes += count / kStripe * kStripe;
  count %= kStripe;
  memcpy(tail_, bytes, count);
  tailUsed_ = count;
}

uint64_t ContentSum::Value() const {
  uint64_t sum = 0xcbf29ce484222325ull;
  for (int lane = 0; lane < 4; ++lane) sum = Step(Step(sum, sums_[lane]), sumsOfSums_[lane]);
  for (size_t i = 0; i < tailUsed_; ++i) sum = Step(sum, tail_[i]);
  return Step(sum, length_);
}

}  // namespace qc
