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

// Four lanes to a vector: each addition is one instruction for four lanes
// where the processor has AVX2, two of two lanes elsewhere.
typedef uint64_t Quad __attribute__((vector_size(32)));

// kHeld holds each sum in its register as it is made (the AVX2 loop):
// given the additions in a row, the compiler regroups a turn's sums of sums
// into a tree that needs more registers than there are and spills them;
// held, each stripe is its two additions (the load goes with the first).
template <bool kHeld>
__attribute__((always_inline)) inline void SumStripes(LaneSums& lanes, const unsigned char* bytes,
                                                      size_t stripes) {
  Quad sums, sumsOfSums;
  memcpy(&sums, lanes.sums, sizeof sums);
  memcpy(&sumsOfSums, lanes.sumsOfSums, sizeof sumsOfSums);
  auto stripe = [&](const unsigned char* at) {
    Quad words;
    memcpy(&words, at, sizeof words);
    sums += words;
    if constexpr (kHeld) asm("" : "+x"(sums));
    sumsOfSums += sums;
    if constexpr (kHeld) asm("" : "+x"(sumsOfSums));
  };
  // 32 stripes to a turn of the loop (a write buffer is a whole number of
  // turns): the loop's own three instructions come once per KiB.
  constexpr size_t kTurn = 32;
  for (; stripes >= kTurn; stripes -= kTurn, bytes += kTurn * sizeof(Quad)) {
#pragma GCC unroll 32
    for (size_t i = 0; i < kTurn; ++i) stripe(bytes + i * sizeof(Quad));
  }
  for (; stripes > 0; --stripes, bytes += sizeof(Quad)) stripe(bytes);
  memcpy(lanes.sums, &sums, sizeof sums);
  memcpy(lanes.sumsOfSums, &sumsOfSums, sizeof sumsOfSums);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void SumStripesAvx2(LaneSums& lanes, const unsigned char* bytes,
                                                    size_t stripes) {
  SumStripes<true>(lanes, bytes, stripes);
}
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void SumStripesPlain(LaneSums& lanes, const unsigned char* bytes, size_t stripes) {
  SumStripes<false>(lanes, bytes, stripes);
}

bool SumStripesVector(LaneSums& lanes, const unsigned char* bytes, size_t stripes) {
#if defined(__x86_64__) || defined(__i386__)
  if (!HasAvx2()) return false;
  SumStripesAvx2(lanes, bytes, stripes);
  return true;
#else
  static_cast<void>(lanes);
  static_cast<void>(bytes);
  static_cast<void>(stripes);
  return false;
#endif
}

void ContentSum::AddStripes(const unsigned char* bytes, size_t stripes) {
  if (!SumStripesVector(lanes_, bytes, stripes)) SumStripesPlain(lanes_, bytes, stripes);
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
  for (int lane = 0; lane < 4; ++lane) sum = Step(Step(sum, lanes_.sums[lane]), lanes_.sumsOfSums[lane]);
  for (size_t i = 0; i < tailUsed_; ++i) sum = Step(sum, tail_[i]);
  return Step(sum, length_);
}

}  // namespace qc
