#include "platform/content_sum.h"

#include <string.h>

#include <initializer_list>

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

// Four lanes to a vector, one stripe: each addition is one instruction for
// four lanes where the processor has AVX2, two of two lanes elsewhere. Eight
// to a vector, two stripes (the first in the low four), where it has
// AVX-512.
typedef uint64_t Quad __attribute__((vector_size(32)));
typedef uint64_t Octet __attribute__((vector_size(64)));

// The two sums of each lane of a vector.
template <typename Vector>
struct VectorSums {
  Vector sums;
  Vector sumsOfSums;
};

// Held: each sum kept in its register as it is made (the vector loops).
// Given the additions in a row, the compiler regroups a turn's sums of sums
// into a tree that needs more registers than there are and spills them;
// held, a vector of words is its two additions (the load goes with the
// first).
// Held only by GCC, the compiler of the program: clang checks the operand
// against the processor the inlined function was written for, not the one
// it is inlined into, and refuses it (its builds are the sanitizer and fuzz
// ones, whose speed does not count).
#if defined(__GNUC__) && !defined(__clang__)
template <typename Vector>
__attribute__((always_inline)) inline void Hold(Vector& value) {
  asm("" : "+v"(value));
}
#else
template <typename Vector>
inline void Hold(Vector&) {}
#endif

template <bool kHeld, typename Vector>
__attribute__((always_inline)) inline void AddWords(VectorSums<Vector>& to, const unsigned char* at) {
  Vector words;
  memcpy(&words, at, sizeof words);
  to.sums += words;
  if constexpr (kHeld) Hold(to.sums);
  to.sumsOfSums += to.sums;
  if constexpr (kHeld) Hold(to.sumsOfSums);
}

// The sums of `count` vectors of words, lane by lane, from nothing. Each
// addition waits for the one before it, so the vectors are cut into two
// halves summed side by side and then joined: words summed after the first
// half's n add n times its sums to the sums of sums.
template <bool kHeld, typename Vector>
__attribute__((always_inline)) inline VectorSums<Vector> SumVectors(const unsigned char* bytes,
                                                                   size_t count) {
  VectorSums<Vector> first = {}, second = {};
  const size_t half = count / 2;
  const size_t gap = half * sizeof(Vector);  // from a vector of the first half to its twin
  const unsigned char* from = bytes;
  // Sixteen vectors of each half to a turn of the loop (a write buffer is a
  // whole number of turns): the loop's own instructions come once per KiB.
  constexpr size_t kTurn = 16;
  size_t left = half;
  for (; left >= kTurn; left -= kTurn, from += kTurn * sizeof(Vector)) {
#pragma GCC unroll 16
    for (size_t i = 0; i < kTurn; ++i) {
      AddWords<kHeld>(first, from + i * sizeof(Vector));
      AddWords<kHeld>(second, from + gap + i * sizeof(Vector));
    }
  }
  for (; left > 0; --left, from += sizeof(Vector)) {
    AddWords<kHeld>(first, from);
    AddWords<kHeld>(second, from + gap);
  }
  first.sumsOfSums += first.sums * static_cast<uint64_t>(half) + second.sumsOfSums;
  first.sums += second.sums;
  if (count % 2 != 0) AddWords<kHeld>(first, bytes + 2 * gap);
  return first;
}

// Stripes after the lanes' sums so far: n stripes whose own sums are
// `block` add n times the sums so far to the sums of sums.
__attribute__((always_inline)) inline void Join(VectorSums<Quad>& lanes, size_t stripes,
                                                const VectorSums<Quad>& block) {
  lanes.sumsOfSums += lanes.sums * static_cast<uint64_t>(stripes) + block.sumsOfSums;
  lanes.sums += block.sums;
}

__attribute__((always_inline)) inline VectorSums<Quad> Load(const LaneSums& lanes) {
  VectorSums<Quad> sums;
  memcpy(&sums.sums, lanes.sums, sizeof sums.sums);
  memcpy(&sums.sumsOfSums, lanes.sumsOfSums, sizeof sums.sumsOfSums);
  return sums;
}

__attribute__((always_inline)) inline void Store(LaneSums& lanes, const VectorSums<Quad>& sums) {
  memcpy(lanes.sums, &sums.sums, sizeof sums.sums);
  memcpy(lanes.sumsOfSums, &sums.sumsOfSums, sizeof sums.sumsOfSums);
}

template <bool kHeld>
__attribute__((always_inline)) inline void SumStripesByFour(LaneSums& lanes, const unsigned char* bytes,
                                                            size_t stripes) {
  VectorSums<Quad> sums = Load(lanes);
  Join(sums, stripes, SumVectors<kHeld, Quad>(bytes, stripes));
  Store(lanes, sums);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void SumStripesAvx2(LaneSums& lanes, const unsigned char* bytes,
                                                    size_t stripes) {
  SumStripesByFour<true>(lanes, bytes, stripes);
}

// Two stripes to a vector: the pairs' sums, counted in pairs, are those of
// the first stripes (low half) and of the second ones (high half). Over m
// pairs a stripe's sum of sums counts the first stripe of pair k 2(m-k+1)
// times and the second one that less one, so the stripes' own sums of sums
// are twice both halves' less the second stripes' sums.
__attribute__((target("avx2,avx512f"))) void SumStripesAvx512(LaneSums& lanes, const unsigned char* bytes,
                                                              size_t stripes) {
  const size_t pairs = stripes / 2;
  const VectorSums<Octet> paired = SumVectors<true, Octet>(bytes, pairs);
  VectorSums<Quad> block;
  Quad firsts, seconds, firstSums, secondSums;
  memcpy(&firsts, &paired.sums, sizeof firsts);
  memcpy(&seconds, reinterpret_cast<const char*>(&paired.sums) + sizeof firsts, sizeof seconds);
  memcpy(&firstSums, &paired.sumsOfSums, sizeof firstSums);
  memcpy(&secondSums, reinterpret_cast<const char*>(&paired.sumsOfSums) + sizeof firstSums,
         sizeof secondSums);
  block.sums = firsts + seconds;
  block.sumsOfSums = (firstSums + secondSums) * static_cast<uint64_t>(2) - seconds;
  VectorSums<Quad> sums = Load(lanes);
  Join(sums, 2 * pairs, block);
  if (stripes % 2 != 0) AddWords<true>(sums, bytes + 2 * pairs * sizeof(Quad));
  Store(lanes, sums);
}

bool Has(StripeLoop how) {
  __builtin_cpu_init();
  switch (how) {
    case StripeLoop::kPlain:
      return true;
    case StripeLoop::kFourLanes:
      return __builtin_cpu_supports("avx2");
    case StripeLoop::kEightLanes:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f");
  }
  return false;
}
#else
bool Has(StripeLoop how) { return how == StripeLoop::kPlain; }
#endif

StripeLoop WidestLoop() {
  for (const StripeLoop how : {StripeLoop::kEightLanes, StripeLoop::kFourLanes}) {
    if (Has(how)) return how;
  }
  return StripeLoop::kPlain;
}

}  // namespace

StripeLoop StripeLoopInUse() {
  static const StripeLoop inUse = WidestLoop();
  return inUse;
}

bool CanSumStripes(StripeLoop how) { return Has(how); }

void SumStripes(StripeLoop how, LaneSums& lanes, const unsigned char* bytes, size_t stripes) {
#if defined(__x86_64__) || defined(__i386__)
  if (how == StripeLoop::kEightLanes) return SumStripesAvx512(lanes, bytes, stripes);
  if (how == StripeLoop::kFourLanes) return SumStripesAvx2(lanes, bytes, stripes);
#else
  static_cast<void>(how);
#endif
  SumStripesByFour<false>(lanes, bytes, stripes);
}

void ContentSum::AddStripes(const unsigned char* bytes, size_t stripes) {
  SumStripes(StripeLoopInUse(), lanes_, bytes, stripes);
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
