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

// Sets v, keeping j's bits.
__device__ __forceinline__ void set_table_step_inverse(unsigned *pair, unsigned step_inverse)
{
  pair[1] = (pair[1] & ~prime_table_value_mask) | step_inverse;
}
