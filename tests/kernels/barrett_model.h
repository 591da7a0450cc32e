// GMP models of the upper-half product and of the Barrett squaring step,
// computed from their definitions rather than from the code's chains.
#pragma once

#include "kernels/gmp_words.h"

// The sum of the partial products of a * b that reach word K, shifted down
// by K words: lo(a_i b_j) at column i + j >= K, hi(a_i b_j) at column
// i + j + 1 >= K.
template <int K>
big kept_partial_products(const wide_int<K> &a, const wide_int<K> &b)
{
  big sum, term;
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j) {
      const unsigned long long p = (unsigned long long)a.w[i] * b.w[j];
      if (i + j >= K) {
        mpz_set_ui(term, (unsigned long)(p & 0xffffffffu));
        mpz_mul_2exp(term, term, 32 * (i + j - K));
        mpz_add(sum, sum, term);
      }
      if (i + j >= K - 1) {
        mpz_set_ui(term, (unsigned long)(p >> 32));
        mpz_mul_2exp(term, term, 32 * (i + j + 1 - K));
        mpz_add(sum, sum, term);
      }
    }
  return sum;
}

// One step on integers: sq = a^2, t = floor(sq / 2^t_shift), which must fit
// U words, qq = floor(kept(t, u) / 2^extra), a' = sq - qq f, which must lie
// in [0, 2^(32U)) for the word result to be the true value.
struct step_model {
  big next;       // a'
  bool t_fits;    // t < 2^(32U)
  bool in_words;  // 0 <= a' < 2^(32U)
};

template <int U>
step_model barrett_step_model(const big &a, const big &u, const big &f, unsigned long t_shift,
                              unsigned long extra)
{
  step_model m;
  big sq, t;
  mpz_mul(sq, a, a);
  mpz_fdiv_q_2exp(t, sq, t_shift);
  m.t_fits = mpz_sizeinbase(t, 2) <= 32 * U;
  big qq = kept_partial_products<U>(to_wide<U>(t), to_wide<U>(u));
  mpz_fdiv_q_2exp(qq, qq, extra);
  mpz_mul(qq, qq, f);
  mpz_sub(m.next, sq, qq);
  m.in_words = mpz_sgn(m.next) >= 0 && mpz_sizeinbase(m.next, 2) <= 32 * U;
  return m;
}
