// Upper-half products without the low words: res = words K .. 2K - 1 of a * b,
// formed only from the partial products that reach word K: lo(a_i b_j) at
// column i + j when i + j >= K, hi(a_i b_j) at column i + j + 1 when
// i + j >= K - 1. Everything below word K, with the carries it would send,
// is dropped, so the result is at most the true upper half and falls short of
// it by less than 2K. The Barrett step uses it for its quotient estimate.
#pragma once

#include "kernels/mad_row.h"

template <int K, typename Word>
RUZO_INLINE void mul_no_low(wide_int<K, Word> *res, const wide_int<K, Word> &a, const wide_int<K, Word> &b)
{
  wide_int<K, Word> acc{};
  // Column c of the full product is column c - K here.
  RUZO_UNROLL
  for (int i = 0; i < K; ++i) mad_row(acc, a.w[i], b, i - K, K - i, K - 1 - i, K - 1);
  *res = acc;
}

RUZO_INLINE void mul_96_192_no_low3(int96 *res, int96 a, int96 b) { mul_no_low(res, a, b); }
RUZO_INLINE void mul_128_256_no_low4(int128 *res, int128 a, int128 b) { mul_no_low(res, a, b); }
RUZO_INLINE void mul_160_320_no_low5(int160 *res, int160 a, int160 b) { mul_no_low(res, a, b); }
RUZO_INLINE void mul_192_384_no_low6(int192 *res, int192 a, int192 b) { mul_no_low(res, a, b); }
RUZO_INLINE void mul_224_448_no_low7(int224 *res, int224 a, int224 b) { mul_no_low(res, a, b); }
RUZO_INLINE void mul_256_512_no_low8(int256 *res, int256 a, int256 b) { mul_no_low(res, a, b); }
