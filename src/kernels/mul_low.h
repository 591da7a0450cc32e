// Low products: res = a * b mod 2^(32 N), b of M <= N words; partial
// products at or above word N are never formed.
#pragma once

#include "kernels/mad_row.h"

// Sums one shifted row of b per word of a in a local accumulator and writes res last, so res may
// alias an operand; mulsub.h passes the negated modulus as b to get -q f without subtracting a
// product.
template <int N, int M, typename Word>
RUZO_INLINE void mul_low(wide_int<N, Word> *res, const wide_int<N, Word> &a, const wide_int<M, Word> &b)
{
  static_assert(M <= N, "b is at most as wide as the result");
  wide_int<N, Word> acc{};
  // Ascending order matters: row i ends in column i + M, which earlier rows left zero, or is cut
  // at the top word, where a lost carry is a multiple of 2^(32 N).
  RUZO_UNROLL
  for (int i = 0; i < N; ++i) mad_row(acc, a.w[i], b, i, 0, 0, M - 1);
  *res = acc;
}

RUZO_INLINE void mul_96(int96 *res, int96 a, int96 b) { mul_low(res, a, b); }
RUZO_INLINE void mul_128(int128 *res, int128 a, int128 b) { mul_low(res, a, b); }
RUZO_INLINE void mul_160(int160 *res, int160 a, int160 b) { mul_low(res, a, b); }
RUZO_INLINE void mul_192(int192 *res, int192 a, int192 b) { mul_low(res, a, b); }
RUZO_INLINE void mul_224(int224 *res, int224 a, int224 b) { mul_low(res, a, b); }
RUZO_INLINE void mul_256(int256 *res, int256 a, int256 b) { mul_low(res, a, b); }
// With N = 4 and M = 3, row 0 fills columns 0 to 3 exactly; row 3 adds only lo(a_3 b_0).
RUZO_INLINE void mul_128_96(int128 *res, int128 a, int96 b) { mul_low(res, a, b); }
RUZO_INLINE void mul_160_128(int160 *res, int160 a, int128 b) { mul_low(res, a, b); }
RUZO_INLINE void mul_192_160(int192 *res, int192 a, int160 b) { mul_low(res, a, b); }
RUZO_INLINE void mul_224_192(int224 *res, int224 a, int192 b) { mul_low(res, a, b); }
RUZO_INLINE void mul_256_224(int256 *res, int256 a, int224 b) { mul_low(res, a, b); }
