// The pairs of words of rowinfo's prime table as the kernels read and write
// them (the layout is in sieve_constants.h). The readers take the words
// themselves, so that they serve one pair on the device and lanes of pairs
// on the cpu build alike.
#pragma once

#include "gpu/device.h"
#include "sieve/sieve_constants.h"

__device__ __forceinline__ unsigned *prime_table_pair(int *rowinfo, unsigned prime_index)
{
  return reinterpret_cast<unsigned *>(rowinfo) + rowinfo_prime_table + 2 * prime_index;
}

// The prime s, from the pair's first word.
template <typename Words>
__device__ __forceinline__ Words table_prime(Words prime_word)
{
  return prime_word & prime_table_value_mask;
}

// The step inverse v, from the pair's second word.
template <typename Words>
__device__ __forceinline__ Words table_step_inverse(Words inverse_word)
{
  return inverse_word & prime_table_value_mask;
}

// j = -s^-1 mod 4620, from both words.
template <typename Words>
__device__ __forceinline__ Words table_inverse_of_4620_factor(Words prime_word, Words inverse_word)
{
  return prime_word >> prime_table_j_shift |
         (inverse_word >> prime_table_j_shift) << prime_table_j_low_bits;
}

// 1155^-1 mod 2^32, by Newton's iteration x <- x (2 - 1155 x), which doubles
// the bits that are right, from the three of x = 1155.
constexpr unsigned inverse_of_1155 = [] {
  unsigned x = 1155;
  for (int i = 0; i < 4; i++) x *= 2 - 1155 * x;
  return x;
}();
static_assert(1155u * inverse_of_1155 == 1, "1155 is odd, so invertible modulo 2^32");

// c = 4620^-1 mod s, from both words, in 32-bit words: j s + 1 = 4620 c, so
// its low 32 bits over 4 are 1155 c modulo 2^30, and c < 2^24.
template <typename Words>
__device__ __forceinline__ Words table_inverse_of_4620(Words prime_word, Words inverse_word)
{
  const Words product = table_inverse_of_4620_factor(prime_word, inverse_word) * table_prime(prime_word) + 1;
  return (product >> 2) * inverse_of_1155 & 0x3FFFFFFFu;
}

// Sets v, keeping j's bits.
__device__ __forceinline__ void set_table_step_inverse(unsigned *pair, unsigned step_inverse)
{
  pair[1] = (pair[1] & ~prime_table_value_mask) | step_inverse;
}
