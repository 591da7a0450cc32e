// Comparison, subtraction, the negated modulus and the single conditional
// subtraction, each one borrow chain over the words.
#pragma once

#include "kernels/wide_shift.h"

// a >= b: the borrow out of a - b decides. A bool for a plain word; a lane
// word gives a lane mask.
template <int N, typename Word>
RUZO_INLINE auto cmp_ge(const wide_int<N, Word> &a, const wide_int<N, Word> &b)
{
  carry_flag<Word> cf{};
  RUZO_UNROLL
  for (int i = 0; i < N; ++i) (void)sub_link(cf, a.w[i], b.w[i], i == 0, false);
  return __subc(cf, Word(0), Word(0)) == Word(0);
}

// res = a - b mod 2^(32 N).
template <int N, typename Word>
RUZO_INLINE void sub(wide_int<N, Word> *res, const wide_int<N, Word> &a, const wide_int<N, Word> &b)
{
  carry_flag<Word> cf{};
  wide_int<N, Word> r;
  RUZO_UNROLL
  for (int i = 0; i < N; ++i) r.w[i] = sub_link(cf, a.w[i], b.w[i], i == 0, i == N - 1);
  *res = r;
}

// nf = 2^(32 N) - f, the negated modulus that turns every q * f the
// reduction subtracts into an addition.
template <int N, typename Word>
RUZO_INLINE void negate(wide_int<N, Word> *nf, const wide_int<N, Word> &f)
{
  sub(nf, wide_int<N, Word>{}, f);
}

// res = r >= f ? r - f : r, for r of RW >= FW words whose words above FW
// count in the comparison (r < 2 f, so the result fits FW words). Branch
// free: the borrow out of r - f selects.
template <int FW, int RW, typename Word>
RUZO_INLINE void subtract_if_ge(wide_int<FW, Word> *res, const wide_int<RW, Word> &r,
                                const wide_int<FW, Word> &f)
{
  static_assert(RW >= FW, "the remainder is at least as wide as the modulus");
  carry_flag<Word> cf{};
  wide_int<FW, Word> d;
  RUZO_UNROLL
  for (int i = 0; i < RW; ++i) {
    const Word di = sub_link(cf, r.w[i], i < FW ? f.w[i] : Word(0), i == 0, false);
    if (i < FW) d.w[i] = di;
  }
  const Word keep_r = __subc(cf, Word(0), Word(0));  // all ones when r < f
  RUZO_UNROLL
  for (int i = 0; i < FW; ++i) d.w[i] ^= (d.w[i] ^ r.w[i]) & keep_r;
  *res = d;
}

RUZO_INLINE bool cmp_ge_96(int96 a, int96 b) { return cmp_ge(a, b); }
RUZO_INLINE bool cmp_ge_128(int128 a, int128 b) { return cmp_ge(a, b); }
RUZO_INLINE bool cmp_ge_160(int160 a, int160 b) { return cmp_ge(a, b); }
RUZO_INLINE bool cmp_ge_192(int192 a, int192 b) { return cmp_ge(a, b); }
RUZO_INLINE bool cmp_ge_224(int224 a, int224 b) { return cmp_ge(a, b); }
RUZO_INLINE bool cmp_ge_256(int256 a, int256 b) { return cmp_ge(a, b); }

RUZO_INLINE void sub_96(int96 *res, int96 a, int96 b) { sub(res, a, b); }
RUZO_INLINE void sub_128(int128 *res, int128 a, int128 b) { sub(res, a, b); }
RUZO_INLINE void sub_160(int160 *res, int160 a, int160 b) { sub(res, a, b); }
RUZO_INLINE void sub_192(int192 *res, int192 a, int192 b) { sub(res, a, b); }
RUZO_INLINE void sub_224(int224 *res, int224 a, int224 b) { sub(res, a, b); }
RUZO_INLINE void sub_256(int256 *res, int256 a, int256 b) { sub(res, a, b); }
