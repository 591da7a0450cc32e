// Multiply-subtract: res = (sq - q f) mod 2^(32 U), reading only the low U
// words of the square sq. It is computed as sq + q nf with nf the negated
// modulus, so it is one low product and one add chain. A modulus one word
// narrower keeps nf in its own width: the missing top word of 2^(32 U) - f
// is all ones, whose contribution -q_0 2^(32 (U - 1)) is one subtraction from
// the top word.
#pragma once

#include "kernels/mul_low.h"

// q nf mod 2^(32 U), with the top-word rule for a narrower nf: -q f mod 2^(32 U).
template <int U, int FW, typename Word>
RUZO_INLINE wide_int<U, Word> times_negated_modulus(const wide_int<U, Word> &q, const wide_int<FW, Word> &nf)
{
  static_assert(FW == U || FW == U - 1, "the modulus has U or U - 1 words");
  wide_int<U, Word> p;
  mul_low(&p, q, nf);
  if (FW < U) p.w[U - 1] -= q.w[0];
  return p;
}

template <int U, int SW, int FW, typename Word>
RUZO_INLINE void mulsub(wide_int<U, Word> *res, const wide_int<SW, Word> &sq, const wide_int<U, Word> &q,
                        const wide_int<FW, Word> &nf)
{
  static_assert(SW >= U, "the square is at least as wide as the result");
  const wide_int<U, Word> p = times_negated_modulus(q, nf);
  carry_flag<Word> cf{};
  wide_int<U, Word> r;
  RUZO_UNROLL
  for (int i = 0; i < U; ++i) r.w[i] = add_link(cf, sq.w[i], p.w[i], i == 0, i == U - 1);
  *res = r;
}

// res = -q f mod 2^(32 U), the start of an exponentiation (q is the initial
// quotient, nf the negated modulus).
template <int U, int FW, typename Word>
RUZO_INLINE void mulsub_initial(wide_int<U, Word> *res, const wide_int<U, Word> &q,
                                const wide_int<FW, Word> &nf)
{
  *res = times_negated_modulus(q, nf);
}

// Only the low words of the square are read, so each form takes a square of
// any width.
template <int SW>
RUZO_INLINE void mulsub_96(int96 *res, wide_int<SW> sq, int96 q, int96 nf)
{
  mulsub(res, sq, q, nf);
}
template <int SW>
RUZO_INLINE void mulsub_128(int128 *res, wide_int<SW> sq, int128 q, int128 nf)
{
  mulsub(res, sq, q, nf);
}
template <int SW>
RUZO_INLINE void mulsub_160(int160 *res, wide_int<SW> sq, int160 q, int160 nf)
{
  mulsub(res, sq, q, nf);
}
RUZO_INLINE void mulsub_128_224(int128 *res, int224 sq, int128 q, int128 nf) { mulsub(res, sq, q, nf); }
RUZO_INLINE void mulsub_160_288(int160 *res, int288 sq, int160 q, int160 nf) { mulsub(res, sq, q, nf); }
template <int SW>
RUZO_INLINE void mulsub_160_128(int160 *res, wide_int<SW> sq, int160 q, int128 nf)
{
  mulsub(res, sq, q, nf);
}
template <int SW>
RUZO_INLINE void mulsub_192_160(int192 *res, wide_int<SW> sq, int192 q, int160 nf)
{
  mulsub(res, sq, q, nf);
}
RUZO_INLINE void mulsub_160_128_initial(int160 *res, int160 q, int128 nf) { mulsub_initial(res, q, nf); }
