// GMP references for the Fermat kernels: q = k 2^n + 1, its residue
// 2^(2^(n-2)) mod q, and k values at the edges of a range.
#pragma once

#include "kernels/gmp_words.h"

inline big fermat_q_big(unsigned long long k, unsigned n)
{
  big q;
  mpz_import(q, 1, -1, sizeof k, 0, 0, &k);
  mpz_mul_2exp(q, q, n);
  mpz_add_ui(q, q, 1);
  return q;
}

// 2^(2^(n-2)) mod q.
inline big fermat_residue_big(const big &q, unsigned n)
{
  big r;
  mpz_powm(r, big(2), pow2(n - 2), q);
  return r;
}

inline unsigned long long to_u64(const big &x)
{
  unsigned long long v = 0;
  if (mpz_sizeinbase(x, 2) <= 64) mpz_export(&v, nullptr, -1, sizeof v, 0, 0, x);
  return v;
}

// k in [lo, hi] (hi >= lo, both below 2^64): the ends, words of all ones,
// powers of two and their neighbours, or uniform, by edge_random.
inline unsigned long long k_in_range(edge_random &rng, unsigned long long lo, unsigned long long hi)
{
  big b_lo, b_hi;
  mpz_import(b_lo, 1, -1, sizeof lo, 0, 0, &lo);
  mpz_import(b_hi, 1, -1, sizeof hi, 0, 0, &hi);
  mpz_add_ui(b_hi, b_hi, 1);
  return to_u64(rng.in_range(b_lo, b_hi));
}
