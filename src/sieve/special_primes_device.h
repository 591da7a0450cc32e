// The special primes 13 ... 251 of the segment sieve, sieved in registers:
// each thread of a block builds its own 256 bits, with a word width that grows
// with the prime so that each prime costs one shift and one OR per word. On
// the cpu build the runs of four neighbouring threads go side by side in the
// lanes of 64-bit vectors, where every shift has a count of its own.
#pragma once

#include "gpu/device.h"
#include "sieve/sieve_constants.h"
#include "sieve/sieve_unroll.h"

namespace special_primes {

// The candidates of one thread's run.
constexpr unsigned run_bits = 256;

#if defined(__CUDACC__)
constexpr unsigned run_lanes = 1;
typedef unsigned long long run_word;
typedef unsigned run_offset;
#else
constexpr unsigned run_lanes = 4;
// A word and an offset of each of the lanes' runs.
typedef unsigned long long run_word __attribute__((vector_size(8 * run_lanes)));
typedef run_word run_offset;
#endif

// The runs' 256 bits as four 64-bit words: bit n of word m stands for
// candidate 64 m + n of the run. A 1 marks a candidate with a factor.
struct run_bits_t {
  run_word word[4];
};

// Word m of lane i.
__device__ __forceinline__ unsigned long long run_word_of(const run_bits_t &bits, int m, unsigned i)
{
#if defined(__CUDACC__)
  (void)i;
  return bits.word[m];
#else
  return bits.word[m][i];
#endif
}

// Bits 0, s, 2s, ... of a 64-bit word.
constexpr unsigned long long make_pattern(unsigned s)
{
  unsigned long long bits = 0;
  for (unsigned bit = 0; bit < 64; bit += s) bits |= 1ull << bit;
  return bits;
}

template <unsigned S>
constexpr unsigned long long pattern = make_pattern(S);

// x mod S for x < 2 S.
template <unsigned S, class Offset>
__device__ __forceinline__ Offset below_prime(Offset x)
{
  return x >= S ? x - S : x;
}

// The prime's first hit in the next word, `width` bits on.
template <unsigned S>
__device__ __forceinline__ run_offset advance(run_offset offset, unsigned width)
{
  return below_prime<S>(offset + (S - width % S));
}

#if !defined(__CUDACC__)
// -run_bits i mod S in lane i.
constexpr unsigned long long lane_step(unsigned s, unsigned i) { return (s - run_bits * i % s) % s; }

static_assert(run_lanes == 4, "one step per lane");
template <unsigned S>
constexpr run_offset lane_steps = {lane_step(S, 0), lane_step(S, 1), lane_step(S, 2), lane_step(S, 3)};
#endif

// The first hit in the run: (b - first_bit) mod S for the prime's bit to
// clear b; the division by the constant S becomes a multiplication. Lane i's
// run starts run_bits i bits later, so its first hit lies that much earlier.
template <unsigned S>
__device__ __forceinline__ run_offset first_offsets(unsigned bit_to_clear, unsigned first_bit)
{
  const unsigned first = below_prime<S>(bit_to_clear + (S - first_bit % S));
#if defined(__CUDACC__)
  return first;
#else
  return below_prime<S>(first + lane_steps<S>);
#endif
}

// 1 << (position % 64) where the condition holds, else 0: without a branch,
// since whether a word holds a hit follows no pattern a CPU could predict.
#if defined(__CUDACC__)
__device__ __forceinline__ run_word bit_if(bool condition, run_offset position)
{
  return (1ull << (position % 64)) & (0ull - static_cast<unsigned long long>(condition));
}
#else
// The condition is a lane mask, all ones where it holds.
template <class Mask>
inline run_word bit_if(Mask condition, run_offset position)
{
  return ((run_word{} + 1) << (position % 64)) & run_word(condition);
}
#endif

// Below 64 a prime's pattern, shifted to its first hit in a 64-bit word,
// holds all its hits there. From 67 on a prime hits a 64-bit word at most
// once, from 131 on a 128-bit chunk of two words.
template <unsigned S>
__device__ __forceinline__ void sieve_prime(run_bits_t *bits, run_offset offset)
{
  if constexpr (S < 64) {
    SIEVE_UNROLL
    for (int m = 0; m < 4; m++) {
      bits->word[m] |= (run_word{} + pattern<S>) << offset;
      offset = advance<S>(offset, 64);
    }
  } else if constexpr (S < 128) {
    SIEVE_UNROLL
    for (int m = 0; m < 4; m++) {
      bits->word[m] |= bit_if(offset < 64, offset);
      offset = advance<S>(offset, 64);
    }
  } else {
    SIEVE_UNROLL
    for (int m = 0; m < 2; m++) {
      bits->word[2 * m] |= bit_if(offset < 64, offset);
      bits->word[2 * m + 1] |= bit_if(offset - 64 < 64, offset);
      offset = advance<S>(offset, 128);
    }
  }
}

// Primes... in order, their bits to clear in bit_to_clear[0], [1], ...
template <unsigned... Primes>
__device__ __forceinline__ void sieve_primes(run_bits_t *bits,
                                             const unsigned short *bit_to_clear,
                                             unsigned first_bit)
{
  static_assert(sizeof...(Primes) == primesHandledWithSpecialCode, "one header slot per prime");
  int slot = 0;
  (sieve_prime<Primes>(bits, first_offsets<Primes>(bit_to_clear[slot++], first_bit)), ...);
}

// The bits of each lane's run, lane i's starting at first_bit + run_bits i of
// the segment, from the bits to clear in the pinfo header.
__device__ __forceinline__ run_bits_t sieve_runs(const unsigned short *header, unsigned first_bit)
{
  run_bits_t bits = {{run_word{}, run_word{}, run_word{}, run_word{}}};
  sieve_primes<13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97,
               101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179,
               181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251>(
      &bits, header + primesNotSieved, first_bit);
  return bits;
}

}  // namespace special_primes
