// The first bits to clear of a batch of sieve primes: n = -(k c + v) mod s
// for a class starting at k, a prime s < 2^24, c = 4620^-1 and v = step^-1
// mod s (see calc_bit_to_clear); c = (j s + 1) / 4620 for the j of the
// prime's pair in the table.
//
// On the device a batch is one prime, one thread's, in two 64-bit
// remainders. On the cpu build it is eight primes, in two vectors of four
// double lanes whose chains of dependent steps overlap: a 64-bit division
// neither vectorises nor is cheap (tens of cycles on many x86 cores),
// while every value below is an integer under 2^52, which doubles hold
// exactly, and a remainder is a product by the rounded reciprocal, rounded
// to an integer, and one exact product.
#pragma once

#include "gpu/device.h"
#include "sieve/clear_batch.h"
#include "sieve/prime_pair_lanes.h"
#include "sieve/prime_table_device.h"
#include "sieve/sieve_constants.h"

#if !defined(__CUDACC__) && defined(__AVX__)
#include <immintrin.h>
#endif

#if defined(__CUDACC__)

// The k at which a class starts, in the form the batches read it.
struct class_start_t {
  unsigned long long k;
};

__device__ __forceinline__ class_start_t class_start_of(unsigned long long k) { return {k}; }

__device__ __forceinline__ clear_bits_t first_bits_to_clear(const class_start_t &start, const clear_primes_t &primes)
{
  const unsigned long long k = start.k;
  const unsigned *pair = primes.pair[0];
  unsigned s = table_prime(pair[0]);
  unsigned long long c = table_inverse_of_4620(pair[0], pair[1]);
  unsigned long long sum = (k % s) * c + table_step_inverse(pair[1]);
  unsigned quotient = static_cast<unsigned>(sum % s);
  return quotient == 0 ? 0 : s - quotient;
}

#else

namespace first_bits_lanes {

using namespace prime_pair_lanes;

// For words below 2^31. With AVX one instruction, which the compiler's own
// conversion splits in two halves and joins.
inline lane_f64 doubles_of(lane_u32 words)
{
#if defined(__AVX__)
  return lane_f64(_mm256_cvtepi32_pd(__m128i(words)));
#else
  return __builtin_convertvector(lane_i32(words), lane_f64);
#endif
}

// a b + c, fused where the processor can.
inline lane_f64 multiply_add(lane_f64 a, lane_f64 b, lane_f64 c)
{
#if defined(__FMA__) && defined(__AVX__)
  static_assert(lanes == 4, "four double lanes make one AVX register");
  return lane_f64(_mm256_fmadd_pd(__m256d(a), __m256d(b), __m256d(c)));
#else
  return a * b + c;
#endif
}

// 1.5 * 2^52: adding and taking it away leaves no fraction of any |x| < 2^51.
constexpr double rounding_shift = 6755399441055744.0;

// The integer nearest x, for |x| < 2^51.
inline lane_f64 rounded(lane_f64 x) { return x + rounding_shift - rounding_shift; }

// x - q s for the integer q nearest x / s, a value congruent to x in (-s, s),
// for integers |x| < 2^52 and reciprocal = 1/s rounded: x * reciprocal lies
// within 0.04 of x / s (for s >= 13), so q is within 0.54 of it, and q s and
// x - q s are exact.
inline lane_f64 reduced(lane_f64 x, lane_f64 s, lane_f64 reciprocal)
{
  const lane_f64 q = multiply_add(x, reciprocal, lane_f64{} + rounding_shift) - rounding_shift;
  return x - q * s;
}

}  // namespace first_bits_lanes

// k = 4620 m + r with m < 2^51.9, and k c = m + r c modulo s, so one
// remainder of m + r c + v < 2^52 gives n: r c and v stay below 2^37.
// j s = 4620 c - 1 is below 2^37, so its product by 1/4620 lies within
// 2^-27 of c - 1/4620 and rounds to c. m and r, the same for every batch,
// are taken once.
struct class_start_t {
  double m;
  double r;
};

inline class_start_t class_start_of(unsigned long long k)
{
  return {static_cast<double>(k / class_k_stride), static_cast<double>(k % class_k_stride)};
}

inline clear_bits_t first_bits_to_clear(const class_start_t &start, const clear_primes_t &primes)
{
  using namespace first_bits_lanes;
  const double m = start.m;
  const double r = start.r;
  lane_u32 bits[clear_batch / lanes];
  for (unsigned half = 0; half < clear_batch / lanes; half++) {
    lane_u32 prime_words, inverse_words;
    load_pairs(primes, half * lanes, prime_words, inverse_words);
    const lane_f64 s = doubles_of(table_prime(prime_words));
    const lane_f64 j = doubles_of(table_inverse_of_4620_factor(prime_words, inverse_words));
    const lane_f64 c = rounded(j * s * (1.0 / class_k_stride));
    const lane_f64 v = doubles_of(table_step_inverse(inverse_words));
    const lane_f64 reciprocal = 1.0 / s;
    const lane_f64 residue = reduced(multiply_add(r + lane_f64{}, c, m + v), s, reciprocal);
    // n = -residue mod s
    const lane_f64 n = residue > 0 ? s - residue : -residue;
    bits[half] = lane_u32(__builtin_convertvector(n, lane_i32));
  }
  return joined(bits[0], bits[1]);
}

#endif
