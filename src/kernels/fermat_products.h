// Products with a Fermat candidate q = 1 + k 2^n. q - 1 has only two or
// three nonzero words, from word J up (n = 32 J + r), so x q mod 2^(32 U) is
// x plus the short product x (k 2^r) moved up J words: a few rows of two or
// three words in place of a full product with q. The reduction of the
// Barrett step subtracts it from the square, the initial residue negates it.
#pragma once

#include "kernels/cmp_sub.h"
#include "kernels/fermat_candidate.h"
#include "kernels/mad_row.h"
#include "kernels/mulsub.h"

// The words J .. W - 1 of q - 1, the part of q that enters the products.
template <int W, int J, typename Word>
RUZO_INLINE wide_int<W - J, Word> fermat_k_words(const wide_int<W, Word> &q)
{
  wide_int<W - J, Word> kq;
  RUZO_UNROLL
  for (int i = J; i < W; ++i) kq.w[i - J] = q.w[i];
  if (J == 0) kq.w[0] -= Word(1);
  return kq;
}

// x q mod 2^(32 U), with kq the words of q - 1 from word J; x has X <= U
// words (the initial quotient is shorter than a residue). Only partial
// products below word U are formed. The rows go up from column J, each
// reaching one word above the last, so no carry leaves the accumulator.
template <int U, int J, int X, int KW, typename Word>
RUZO_INLINE wide_int<U, Word> times_fermat_q(const wide_int<X, Word> &x, const wide_int<KW, Word> &kq)
{
  static_assert(X <= U && J < U, "x and k 2^n start inside the result");
  wide_int<U, Word> acc{};
  RUZO_UNROLL
  for (int i = 0; i < X; ++i)
    if (i + J < U) mad_row(acc, x.w[i], kq, i + J, 0, 0, KW - 1);
  // + x: words below J take x as it is, the chain starts at word J.
  carry_flag<Word> cf{};
  RUZO_UNROLL
  for (int i = 0; i < U; ++i) {
    const Word xi = i < X ? x.w[i] : Word(0);
    acc.w[i] = i < J ? xi : add_link(cf, acc.w[i], xi, i == J, i == U - 1);
  }
  return acc;
}

// The multiples of q that the Barrett exponentiation subtracts (barrett.h):
// reduce gives a = (sq - qq q) mod 2^(32 U), initial a = -q0 q mod 2^(32 U)
// for an initial quotient of Q0W significant words. For n 0..31 q has no
// zero word to skip, and the steps use the negated modulus.
template <int U, int W, int J, int Q0W, typename Word = unsigned>
struct fermat_modulus {
  static constexpr int KW = W - J;
  wide_int<KW, Word> kq;
  wide_int<J == 0 ? W : 1, Word> nf;  // 2^(32 W) - q, for J = 0 only

  template <int SW>
  RUZO_INLINE void reduce(wide_int<U, Word> *a, const wide_int<SW, Word> &sq,
                          const wide_int<U, Word> &qq) const
  {
    if constexpr (J == 0) {
      mulsub(a, sq, qq, nf);
    } else {
      sub(a, resize<U>(sq), times_fermat_q<U, J>(qq, kq));
    }
  }

  RUZO_INLINE void initial(wide_int<U, Word> *a, const wide_int<U, Word> &q0) const
  {
    negate(a, times_fermat_q<U, J>(resize<Q0W>(q0), kq));
  }
};

template <int U, int J, int Q0W, int W, typename Word>
RUZO_INLINE fermat_modulus<U, W, J, Q0W, Word> make_fermat_modulus(const wide_int<W, Word> &q)
{
  fermat_modulus<U, W, J, Q0W, Word> m{};  // for J > 0 nf goes unused, but is copied out
  m.kq = fermat_k_words<W, J>(q);
  if constexpr (J == 0) negate(&m.nf, q);
  return m;
}

// The products under their own names: res = x q mod 2^(32 U) for the
// residue width U and the q width of the name. The step forms take the
// Barrett quotient qq, the initial forms the initial quotient q0; the forms
// ending in 16 take u itself and shift it down to q0, for the kernels whose
// dividend is 2^(S + 32 U) with S = 32 (U - 1) - 16, where q0 = floor(u /
// 2^(32 (U - 1) - 16 + 32 U - E0)).
template <int U, int J, int W, typename Word>
RUZO_INLINE void fermat_initial_special16(wide_int<U, Word> *res, const wide_int<U, Word> &u,
                                          const wide_int<W, Word> &q)
{
  constexpr int e0 = U <= 4 ? 128 : 256;
  constexpr int q0_shift = 32 * (U - 1) - 16 + 32 * U - e0;
  const wide_int<U, Word> q0 = shift_right_bits<U, q0_shift / 32>(u, q0_shift % 32);
  *res = times_fermat_q<U, J>(q0, fermat_k_words<W, J>(q));
}

#define RUZO_FERMAT_PRODUCT(name, U, W, J)                              \
  RUZO_INLINE void name(wide_int<U> *res, wide_int<U> x, wide_int<W> q) \
  {                                                                     \
    *res = times_fermat_q<U, J>(x, fermat_k_words<W, J>(q));            \
  }
#define RUZO_FERMAT_PRODUCT16(name, U, W, J)                            \
  RUZO_INLINE void name(wide_int<U> *res, wide_int<U> u, wide_int<W> q) \
  {                                                                     \
    fermat_initial_special16<U, J>(res, u, q);                          \
  }

RUZO_FERMAT_PRODUCT(mul_96_F0_31_initial_special, 3, 3, 0)
RUZO_FERMAT_PRODUCT16(mul_128_96_F0_31_initial_special16, 4, 3, 0)
RUZO_FERMAT_PRODUCT(mul_96_F32_63_initial_special, 3, 3, 1)
RUZO_FERMAT_PRODUCT(mul_96_F32_63_special, 3, 3, 1)
RUZO_FERMAT_PRODUCT16(mul_128_96_F32_63_initial_special16, 4, 3, 1)
RUZO_FERMAT_PRODUCT(mul_128_96_F32_63_special, 4, 3, 1)
RUZO_FERMAT_PRODUCT(mul_128_F32_63_initial_special, 4, 4, 1)
RUZO_FERMAT_PRODUCT(mul_128_F32_63_special, 4, 4, 1)
RUZO_FERMAT_PRODUCT(mul_160_128_F32_63_special, 5, 4, 1)
RUZO_FERMAT_PRODUCT(mul_128_F64_95_initial_special, 4, 4, 2)
RUZO_FERMAT_PRODUCT(mul_128_F64_95_special, 4, 4, 2)
RUZO_FERMAT_PRODUCT(mul_160_128_F64_95_special, 5, 4, 2)
RUZO_FERMAT_PRODUCT(mul_160_F64_95_initial_special, 5, 5, 2)
RUZO_FERMAT_PRODUCT(mul_160_F64_95_special, 5, 5, 2)
RUZO_FERMAT_PRODUCT16(mul_192_160_F64_95_initial_special16, 6, 5, 2)
RUZO_FERMAT_PRODUCT(mul_192_160_F64_95_special, 6, 5, 2)
RUZO_FERMAT_PRODUCT(mul_160_F96_127_initial_special, 5, 5, 3)
RUZO_FERMAT_PRODUCT(mul_160_F96_127_special, 5, 5, 3)
RUZO_FERMAT_PRODUCT16(mul_192_160_F96_127_initial_special16, 6, 5, 3)
RUZO_FERMAT_PRODUCT(mul_192_160_F96_127_special, 6, 5, 3)
RUZO_FERMAT_PRODUCT(mul_192_F96_127_initial_special, 6, 6, 3)
RUZO_FERMAT_PRODUCT(mul_192_F96_127_special, 6, 6, 3)
RUZO_FERMAT_PRODUCT(mul_192_F128_159_initial_special, 6, 6, 4)
RUZO_FERMAT_PRODUCT(mul_192_F128_159_special, 6, 6, 4)
RUZO_FERMAT_PRODUCT16(mul_224_192_F128_159_initial_special16, 7, 6, 4)
RUZO_FERMAT_PRODUCT(mul_224_192_F128_159_special, 7, 6, 4)
RUZO_FERMAT_PRODUCT(mul_224_F128_159_initial_special, 7, 7, 4)
RUZO_FERMAT_PRODUCT(mul_224_F128_159_special, 7, 7, 4)
RUZO_FERMAT_PRODUCT(mul_224_F160_191_initial_special, 7, 7, 5)
RUZO_FERMAT_PRODUCT(mul_224_F160_191_special, 7, 7, 5)
RUZO_FERMAT_PRODUCT16(mul_256_224_F160_191_initial_special16, 8, 7, 5)
RUZO_FERMAT_PRODUCT(mul_256_224_F160_191_special, 8, 7, 5)
RUZO_FERMAT_PRODUCT(mul_256_F160_191_initial_special, 8, 8, 5)
RUZO_FERMAT_PRODUCT(mul_256_F160_191_special, 8, 8, 5)
RUZO_FERMAT_PRODUCT(mul_256_F192_223_initial_special, 8, 8, 6)
RUZO_FERMAT_PRODUCT(mul_256_F192_223_special, 8, 8, 6)

#undef RUZO_FERMAT_PRODUCT
#undef RUZO_FERMAT_PRODUCT16
