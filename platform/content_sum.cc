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

// The two sums of the four lanes, as vectors.
struct QuadSums {
  Quad sums;
  Quad sumsOfSums;
};

// One stripe into the sums. kHeld holds each sum in its register as it is
// made (the AVX2 loop): given the additions in a row, the compiler regroups
// a turn's sums of sums into a tree that needs more registers than there
// are and spills them; held, a stripe is its two additions (the load goes
// with the first).
// Held only by GCC, the compiler of the program: clang checks the operand
// against the processor the inlined function was written for, not the one
// it is inlined into, and refuses it (its builds are the sanitizer and fuzz
// ones, whose speed does not count).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((always_inline)) inline void Hold(Quad& value) { asm("" : "+x"(value)); }
#else
inline void Hold(Quad&) {}
#endif

template <bool kHeld>
__attribute__((always_inline)) inline void AddStripe(QuadSums& to, const unsigned char* at) {
  Quad words;
  memcpy(&words, at, sizeof words);
  to.sums += words;
  if constexpr (kHeld) Hold(to.sums);
  to.sumsOfSums += to.sums;
  if constexpr (kHeld) Hold(to.sumsOfSums);
}

// Each addition waits for the one before it, so the stripes are cut into
// two halves summed side by side from two starts, the lanes' sums so far
// and nothing, and then joined: words summed after the first half's n add
// n times its sums to the sums of sums. The sums are those of the stripes
// one by one.
template <bool kHeld>
__attribute__((always_inline)) inline void SumStripes(LaneSums& lanes, const unsigned char* bytes,
                                                      size_t stripes) {
  QuadSums first, second = {};
  memcpy(&first.sums, lanes.sums, sizeof first.sums);
  memcpy(&first.sumsOfSums, lanes.sumsOfSums, sizeof first.sumsOfSums);
  const size_t half = stripes / 2;
  const size_t gap = half * sizeof(Quad);  // from a stripe of the first half to its twin
  const unsigned char* from = bytes;
  // Sixteen stripes of each half to a turn of the loop (a write buffer is a
  // whole number of turns): the loop's own instructions come once per KiB.
  constexpr size_t kTurn = 16;
  size_t left = half;
  for (; left >= kTurn; left -= kTurn, from += kTurn * sizeof(Quad)) {
#pragma GCC unroll 16
    for (size_t i = 0; i < kTurn; ++i) {
      AddStripe<kHeld>(first, from + i * sizeof(Quad));
      AddStripe<kHeld>(second, from + gap + i * sizeof(Quad));
    }
  }
  for (; left > 0; --left, from += sizeof(Quad)) {
    AddStripe<kHeld>(first, from);
    AddStripe<kHeld>(second, from + gap);
  }
  first.sumsOfSums += first.sums * static_cast<uint64_t>(half) + second.sumsOfSums;
  first.sums += second.sums;
  if (stripes % 2 != 0) AddStripe<kHeld>(first, bytes + 2 * gap);
  memcpy(lanes.sums, &first.sums, sizeof first.sums);
  memcpy(lanes.sumsOfSums, &first.sumsOfSums, sizeof first.sumsOfSums);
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
