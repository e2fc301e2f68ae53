#include "platform/content_sum.h"

#include <string.h>

namespace qc {
namespace {

constexpr uint64_t kPrime = 0x100000001b3ull;

inline uint64_t Step(uint64_t lane, uint64_t word) { return (lane ^ word) * kPrime; }

}  // namespace

void ContentSum::AddStripes(const unsigned char* bytes, size_t stripes) {
  uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
  for (size_t i = 0; i < stripes; ++i, bytes += kStripe) {
    uint64_t words[4];
    memcpy(words, bytes, sizeof words);
    a = Step(a, words[0]);
    b = Step(b, words[1]);
    c = Step(c, words[2]);
    d = Step(d, words[3]);
  }
  lanes_[0] = a;
  lanes_[1] = b;
  lanes_[2] = c;
  lanes_[3] = d;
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
  for (uint64_t lane : lanes_) sum = Step(sum, lane);
  for (size_t i = 0; i < tailUsed_; ++i) sum = Step(sum, tail_[i]);
  return Step(sum, length_);
}

}  // namespace qc
