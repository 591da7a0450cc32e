// The special primes 13 ... 251 of the segment sieve, sieved in registers:
// each thread of a block builds its own 256 bits, with a word width that grows
// with the prime so that each prime costs one shift and one OR per word.
#pragma once

#include "gpu/device.h"
#include "sieve/sieve_constants.h"
#include "sieve/sieve_unroll.h"

namespace special_primes {

// The thread's 256 bits as four 64-bit words: bit n of word m stands for
// candidate 64 m + n of the thread's run. A 1 marks a candidate with a factor.
struct thread_bits_t {
  unsigned long long word[4];
};

// Bits 0, s, 2s, ... of a 64-bit word.
constexpr unsigned long long make_pattern(unsigned s)
{
  unsigned long long bits = 0;
  for (unsigned bit = 0; bit < 64; bit += s) bits |= 1ull << bit;
  return bits;
}

template <unsigned S>
constexpr unsigned long long pattern = make_pattern(S);

// The prime's first hit in the next word, `width` bits on.
template <unsigned S>
__device__ __forceinline__ unsigned advance(unsigned offset, unsigned width)
{
  int next = static_cast<int>(offset) - static_cast<int>(width % S);
  return static_cast<unsigned>(next < 0 ? next + static_cast<int>(S) : next);
}

// The first hit in the thread's run: (b - first_bit) mod S for the prime's bit
// to clear b; the division by the constant S becomes a multiplication.
template <unsigned S>
__device__ __forceinline__ unsigned first_offset(unsigned bit_to_clear, unsigned first_bit)
{
  int offset = static_cast<int>(bit_to_clear) - static_cast<int>(first_bit % S);
  return static_cast<unsigned>(offset < 0 ? offset + static_cast<int>(S) : offset);
}

// 1 << (position % 64) where the condition holds, else 0: without a branch,
// since whether a word holds a hit follows no pattern a CPU could predict.
__device__ __forceinline__ unsigned long long bit_if(bool condition, unsigned position)
{
  return (1ull << (position % 64)) & (0ull - static_cast<unsigned long long>(condition));
}

// Below 64 a prime's pattern, shifted to its first hit in a 64-bit word,
// holds all its hits there. From 67 on a prime hits a 64-bit word at most
// once, from 131 on a 128-bit chunk of two words.
template <unsigned S>
__device__ __forceinline__ void sieve_prime(thread_bits_t *bits, unsigned offset)
{
  if constexpr (S < 64) {
    SIEVE_UNROLL
    for (int m = 0; m < 4; m++) {
      bits->word[m] |= pattern<S> << offset;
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
__device__ __forceinline__ void sieve_primes(thread_bits_t *bits,
                                             const unsigned short *bit_to_clear,
                                             unsigned first_bit)
{
  static_assert(sizeof...(Primes) == primesHandledWithSpecialCode, "one header slot per prime");
  int slot = 0;
  (sieve_prime<Primes>(bits, first_offset<Primes>(bit_to_clear[slot++], first_bit)), ...);
}

// The thread's 256 bits starting at first_bit of the segment, from the bits to
// clear in the pinfo header.
__device__ __forceinline__ thread_bits_t sieve_thread_run(const unsigned short *header,
                                                         unsigned first_bit)
{
  thread_bits_t bits = {{0, 0, 0, 0}};
  sieve_primes<13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97,
               101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179,
               181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251>(
      &bits, header + primesNotSieved, first_bit);
  return bits;
}

}  // namespace special_primes
