// The double-Mersenne family's multiply-subtract forms.
//
// Initial forms: a0 = -q0 q mod 2^(32U) for the initial quotient
// q0 = floor(2^E0 / q). a0 is the exact residue 2^E0 mod q, so it lies below
// q, and the range of q bounds q0 to a few words: only those words enter.
// With the negated modulus nf = 2^(32W) - q, a0 is q0 nf mod 2^(32W) and its
// words from W up are zero. With the split form of q (mersenne_q.h), a0 is
// q0 m + q0 nk 2^(32w).
//
// Step forms: res = (sq - qq q) mod 2^(32U) = sq + qq m + qq nk 2^(32w),
// products with the two words of m and the words of nk only.
#pragma once

#include "kernels/mad_row.h"
#include "kernels/mersenne_q.h"

// -q0 q mod 2^(32U) from the low Q0W words of q0 (the others are zero).
template <int Q0W, int U, int W, typename Word>
RUZO_INLINE void mulsub_initial_negated(wide_int<U, Word> *res, const wide_int<U, Word> &q0,
                                        const wide_int<W, Word> &nf)
{
  static_assert(Q0W <= W && W <= U, "q0 has fewer words than the residue");
  wide_int<W, Word> acc{};
  RUZO_UNROLL
  for (int i = 0; i < Q0W; ++i) mad_row(acc, q0.w[i], nf, i, 0, 0, W - 1);
  *res = resize<U>(acc);
}

// x m + x nk 2^(32 Offset) mod 2^(32U) from the low XW words of x. Rows go
// into a zero accumulator in ascending order, so every row either ends in a
// column that was zero or reaches the top column, and no carry is lost.
template <int Offset, int XW, int U, int NkW, typename Word>
RUZO_INLINE wide_int<U, Word> split_product(const wide_int<U, Word> &x, const wide_int<2, Word> &m,
                                            const wide_int<NkW, Word> &nk)
{
  static_assert(Offset + NkW >= U, "nk reaches the top word, so its rows end there");
  constexpr int nk_rows = min_int(XW, U - Offset);
  wide_int<U, Word> acc{};
  RUZO_UNROLL
  for (int i = 0; i < XW; ++i) mad_row(acc, x.w[i], m, i, 0, 0, 1);
  RUZO_UNROLL
  for (int i = 0; i < nk_rows; ++i) mad_row(acc, x.w[i], nk, Offset + i, 0, 0, NkW - 1);
  return acc;
}

template <int Offset, int Q0W, int U, int NkW, typename Word>
RUZO_INLINE void mulsub_initial_split(wide_int<U, Word> *res, const wide_int<U, Word> &q0,
                                      const wide_int<2, Word> &m, const wide_int<NkW, Word> &nk)
{
  *res = split_product<Offset, Q0W>(q0, m, nk);
}

template <int Offset, int U, int SW, int NkW, typename Word>
RUZO_INLINE void mulsub_split(wide_int<U, Word> *res, const wide_int<SW, Word> &sq,
                              const wide_int<U, Word> &qq, const wide_int<NkW, Word> &nk,
                              const wide_int<2, Word> &m)
{
  static_assert(SW >= U, "the square is at least as wide as the result");
  const wide_int<U, Word> p = split_product<Offset, U>(qq, m, nk);
  carry_flag<Word> cf{};
  wide_int<U, Word> r;
  RUZO_UNROLL
  for (int i = 0; i < U; ++i) r.w[i] = add_link(cf, sq.w[i], p.w[i], i == 0, i == U - 1);
  *res = r;
}

using int64_words = wide_int<2>;

// Initial forms by width and p; q0 has two words for MM31 (one above 2^80),
// one for MM61, four for MM89 and the five-word MM107 kernels, three above
// 2^160. The forms ending in 16 serve the dividends 2^(S + 32U) with
// S = 32 (U - 1) - 16.
RUZO_INLINE void mulsub_96_M31_initial_special(int96 *res, int96 q0, int96 nf)
{
  mulsub_initial_negated<2>(res, q0, nf);
}
RUZO_INLINE void mulsub_128_M31_initial_special(int128 *res, int128 q0, int96 nf)
{
  mulsub_initial_negated<2>(res, q0, nf);
}
RUZO_INLINE void mulsub_128_M61_initial_special(int128 *res, int128 q0, int128 nf)
{
  mulsub_initial_negated<1>(res, q0, nf);
}
RUZO_INLINE void mulsub_160_M89_initial_special(int160 *res, int160 q0, int160 nf)
{
  mulsub_initial_negated<4>(res, q0, nf);
}
RUZO_INLINE void mulsub_192_160_M89_initial_special16(int192 *res, int192 q0, int160 nf)
{
  mulsub_initial_negated<4>(res, q0, nf);
}
RUZO_INLINE void mulsub_160_M107_initial_special(int160 *res, int160 q0, int64_words m, int64_words nk)
{
  mulsub_initial_split<3, 4>(res, q0, m, nk);
}
// nk in three words: below 2^160, k 2^12 fits 64 bits, but its negation
// modulo 2^96 has a third word of ones that reaches word 5.
RUZO_INLINE void mulsub_192_160_M107_initial_special16(int192 *res, int192 q0, int64_words m, int96 nk)
{
  mulsub_initial_split<3, 4>(res, q0, m, nk);
}
RUZO_INLINE void mulsub_192_M107_initial_special(int192 *res, int192 q0, int64_words m, int96 nk)
{
  mulsub_initial_split<3, 3>(res, q0, m, nk);
}
RUZO_INLINE void mulsub_192_M127_initial_special(int192 *res, int192 q0, int64_words m, int64_words nk)
{
  mulsub_initial_split<4, 3>(res, q0, m, nk);
}

// Step forms.
template <int SW>
RUZO_INLINE void mulsub_160_M107_special(int160 *res, wide_int<SW> sq, int160 qq, int64_words nk,
                                         int64_words m)
{
  mulsub_split<3>(res, sq, qq, nk, m);
}
template <int SW>
RUZO_INLINE void mulsub_192_160_M107_special(int192 *res, wide_int<SW> sq, int192 qq, int96 nk, int64_words m)
{
  mulsub_split<3>(res, sq, qq, nk, m);
}
template <int SW>
RUZO_INLINE void mulsub_192_M107_special(int192 *res, wide_int<SW> sq, int192 qq, int96 nk, int64_words m)
{
  mulsub_split<3>(res, sq, qq, nk, m);
}
template <int SW>
RUZO_INLINE void mulsub_192_M127_special(int192 *res, wide_int<SW> sq, int192 qq, int64_words nk,
                                         int64_words m)
{
  mulsub_split<4>(res, sq, qq, nk, m);
}
