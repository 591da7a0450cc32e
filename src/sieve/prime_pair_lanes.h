// The prime-table words of a batch's primes, each pair read in one 64-bit
// load on the cpu build: in lanes of four for the double arithmetic, or the
// whole batch in one vector.
#pragma once

#include "gpu/device.h"
#include "sieve/clear_batch.h"

#if !defined(__CUDACC__)
#include <cstring>

namespace prime_pair_lanes {

constexpr unsigned lanes = 4;

typedef double lane_f64 __attribute__((vector_size(8 * lanes)));
typedef int lane_i32 __attribute__((vector_size(4 * lanes)));
typedef unsigned lane_u32 __attribute__((vector_size(4 * lanes)));
typedef unsigned long long two_pairs __attribute__((vector_size(16)));

static_assert(lanes == 4, "the lanes take four pairs, two per load");
static_assert(clear_batch == 2 * lanes, "a batch is two sets of lanes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a pair's first word is its low half");

inline unsigned long long pair_bits(const unsigned *pair)
{
  unsigned long long bits;
  std::memcpy(&bits, pair, sizeof bits);
  return bits;
}

// The first and the second words of the pairs of lanes first ... first + 3.
inline void load_pairs(const clear_primes_t &primes, unsigned first, lane_u32 &first_words,
                       lane_u32 &second_words)
{
  const two_pairs low = {pair_bits(primes.pair[first]), pair_bits(primes.pair[first + 1])};
  const two_pairs high = {pair_bits(primes.pair[first + 2]), pair_bits(primes.pair[first + 3])};
  first_words = __builtin_shufflevector(lane_u32(low), lane_u32(high), 0, 2, 4, 6);
  second_words = __builtin_shufflevector(lane_u32(low), lane_u32(high), 1, 3, 5, 7);
}

// The batch of the lanes of low, then those of high.
inline clear_bits_t joined(lane_u32 low, lane_u32 high)
{
  return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

}  // namespace prime_pair_lanes

#endif

// The first and the second words of every pair of the batch.
__device__ __forceinline__ void load_batch_pairs(const clear_primes_t &primes, clear_bits_t &first_words,
                                                 clear_bits_t &second_words)
{
#if defined(__CUDACC__)
  first_words = primes.pair[0][0];
  second_words = primes.pair[0][1];
#else
  using namespace prime_pair_lanes;
  lane_u32 low_first, low_second, high_first, high_second;
  load_pairs(primes, 0, low_first, low_second);
  load_pairs(primes, lanes, high_first, high_second);
  first_words = joined(low_first, high_first);
  second_words = joined(low_second, high_second);
#endif
}
