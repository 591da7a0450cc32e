// The Barrett squaring step and the initial residue of the exponentiations.
//
// With u = floor(2^(S + 32U) / f) (U words) one step maps a to
// a' = sq - qq f (mod 2^(32U)) with sq = a^2, t = floor(sq / 2^(S - extra))
// and qq = floor(mul_no_low(t, u) / 2^extra). qq falls short of floor(sq / f)
// by a few units at most, so a' is congruent to a^2 and below (2U + 3) f;
// with four extra bits the error shrinks sixteenfold and a' < 2f.
//
// How the multiples of f are formed is the modulus shape's business: an
// object with reduce(a, sq, qq), a = (sq - qq f) mod 2^(32U), and
// initial(a, q), a = -q f mod 2^(32U). negated_modulus below is the general
// one; the kernel families add shapes for their sparse moduli.
#pragma once

#include "kernels/cmp_sub.h"
#include "kernels/mul_no_low.h"
#include "kernels/mulsub.h"
#include "kernels/square.h"

// f of W = U or U - 1 words through nf = 2^(32W) - f.
template <int U, int W, typename Word = unsigned>
struct negated_modulus {
  wide_int<W, Word> nf;

  template <int SW>
  RUZO_INLINE void reduce(wide_int<U, Word> *a, const wide_int<SW, Word> &sq,
                          const wide_int<U, Word> &qq) const
  {
    mulsub(a, sq, qq, nf);
  }
  RUZO_INLINE void initial(wide_int<U, Word> *a, const wide_int<U, Word> &q) const
  {
    mulsub_initial(a, q, nf);
  }
};

template <int U, int W, typename Word>
RUZO_INLINE negated_modulus<U, W, Word> make_negated_modulus(const wide_int<W, Word> &f)
{
  negated_modulus<U, W, Word> m;
  negate(&m.nf, f);
  return m;
}

// One step. t is taken from word TWord of the square shifted right by t_bits
// (0..31), that is S - ExtraBits = 32 TWord + t_bits. A truncated square
// (2U - 1 words) needs a < 2^(32U - 16).
template <int TWord, int ExtraBits, bool TruncatedSquare, int U, typename Word, typename Shape>
RUZO_INLINE void barrett_square_step(wide_int<U, Word> *a, const wide_int<U, Word> &u, unsigned t_bits,
                                     const Shape &modulus)
{
  wide_int<TruncatedSquare ? 2 * U - 1 : 2 * U, Word> sq;
  square(&sq, *a);
  const wide_int<U, Word> t = shift_right_bits<U, TWord>(sq, t_bits);
  wide_int<U, Word> qq;
  mul_no_low(&qq, t, u);
  if (ExtraBits != 0) qq = shift_right_bits<U, 0>(qq, ExtraBits);
  modulus.reduce(a, sq, qq);
}

// a0 = 2^E0 mod f, exact, from u without a division: with u's dividend 2^X
// (or 2^X - 1), q0 = floor(u / 2^(X - E0)) = floor(2^E0 / f), and
// a0 = -q0 f mod 2^(32U) = 2^E0 - q0 f because 2^(32U) divides 2^E0.
// X - E0 = 32 QWord + q0_bits with q0_bits in 0..31.
template <int QWord, int U, typename Word, typename Shape>
RUZO_INLINE void initial_residue(wide_int<U, Word> *a, const wide_int<U, Word> &u, unsigned q0_bits,
                                 const Shape &modulus)
{
  modulus.initial(a, shift_right_bits<U, QWord>(u, q0_bits));
}
