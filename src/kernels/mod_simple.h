// Final reduction res = a mod f for an a below a small multiple of f (the
// output of a Barrett step): one float estimate of the quotient, which falls
// short by at most one, one low product and one conditional subtraction.
#pragma once

#include "kernels/cmp_sub.h"
#include "kernels/mad_row.h"
#include "kernels/reciprocal.h"

// a has N = M or M + 1 words, f and res M words; for the wider a the extra
// top word of a - q f is formed and counts in the comparison with f.
template <int M, int N, typename Word>
RUZO_INLINE void mod_simple(wide_int<M, Word> *res, const wide_int<N, Word> &a, const wide_int<M, Word> &f,
                            typename real_of<Word>::type ft)
{
  static_assert(N == M || N == M + 1, "a is as wide as f or one word wider");
  const Word q = to_word_rz(mul_rn(ft, float_of_words(a, M - 2, N - 1)));
  wide_int<N, Word> qf{};
  mad_row(qf, q, f, 0, 0, 0, M - 1);
  wide_int<N, Word> r;
  sub(&r, a, qf);
  subtract_if_ge(res, r, f);
}

RUZO_INLINE void mod_simple_96(int96 *res, int96 a, int96 f, float ft) { mod_simple(res, a, f, ft); }
RUZO_INLINE void mod_simple_128(int128 *res, int128 a, int128 f, float ft) { mod_simple(res, a, f, ft); }
RUZO_INLINE void mod_simple_160(int160 *res, int160 a, int160 f, float ft) { mod_simple(res, a, f, ft); }
RUZO_INLINE void mod_simple_192(int192 *res, int192 a, int192 f, float ft) { mod_simple(res, a, f, ft); }
RUZO_INLINE void mod_simple_224(int224 *res, int224 a, int224 f, float ft) { mod_simple(res, a, f, ft); }
RUZO_INLINE void mod_simple_256(int256 *res, int256 a, int256 f, float ft) { mod_simple(res, a, f, ft); }
RUZO_INLINE void mod_simple_128_96(int96 *res, int128 a, int96 f, float ft) { mod_simple(res, a, f, ft); }
RUZO_INLINE void mod_simple_160_128(int128 *res, int160 a, int128 f, float ft) { mod_simple(res, a, f, ft); }
RUZO_INLINE void mod_simple_192_160(int160 *res, int192 a, int160 f, float ft) { mod_simple(res, a, f, ft); }
RUZO_INLINE void mod_simple_224_192(int192 *res, int224 a, int192 f, float ft) { mod_simple(res, a, f, ft); }
RUZO_INLINE void mod_simple_256_224(int224 *res, int256 a, int224 f, float ft) { mod_simple(res, a, f, ft); }
