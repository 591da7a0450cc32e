// GMP references for the wide-integer tests: conversions between wide_int
// and mpz, and random operands biased to the edges (all-ones and zero words,
// powers of two and their neighbours, the ends of a range).
#pragma once

#include <gmp.h>

#include <string>

#include "kernels/wide_int.h"

// An mpz_t that frees itself.
struct big {
  mpz_t v;
  big() { mpz_init(v); }
  explicit big(unsigned long x) { mpz_init_set_ui(v, x); }
  big(const big &o) { mpz_init_set(v, o.v); }
  big &operator=(const big &o)
  {
    mpz_set(v, o.v);
    return *this;
  }
  ~big() { mpz_clear(v); }
  operator mpz_ptr() { return v; }
  operator mpz_srcptr() const { return v; }
  // GMP's macros (mpz_sgn, ...) take their argument with ->.
  mpz_ptr operator->() { return v; }
  mpz_srcptr operator->() const { return v; }
  std::string hex() const
  {
    char *s = mpz_get_str(nullptr, 16, v);
    std::string r = std::string("0x") + s;
    void (*release)(void *, size_t);
    mp_get_memory_functions(nullptr, nullptr, &release);
    release(s, r.size());
    return r;
  }
};

inline big pow2(unsigned long e)
{
  big r;
  mpz_setbit(r, e);
  return r;
}

template <int N>
big to_big(const wide_int<N> &x)
{
  big r;
  mpz_import(r, N, -1, sizeof(unsigned), 0, 0, x.w);
  return r;
}

// x mod 2^(32 N) as N words.
template <int N>
wide_int<N> to_wide(const big &x)
{
  big m;
  mpz_fdiv_r_2exp(m, x, 32 * N);
  wide_int<N> r{};
  mpz_export(r.w, nullptr, -1, sizeof(unsigned), 0, 0, m);
  return r;
}

struct edge_random {
  gmp_randstate_t state;
  explicit edge_random(unsigned long seed)
  {
    gmp_randinit_mt(state);
    gmp_randseed_ui(state, seed);
  }
  ~edge_random() { gmp_randclear(state); }
  edge_random(const edge_random &) = delete;
  edge_random &operator=(const edge_random &) = delete;

  unsigned long below(unsigned long n) { return gmp_urandomm_ui(state, n); }

  // A word that is often an edge value.
  unsigned word()
  {
    static const unsigned edges[] = {0u,          1u,          2u,          0x7fffffffu,
                                     0x80000000u, 0x80000001u, 0xfffffffeu, 0xffffffffu};
    if (below(3) == 0) return edges[below(8)];
    return unsigned(gmp_urandomb_ui(state, 32));
  }

  // Uniform in [0, n), n > 0.
  big uniform(mpz_srcptr n)
  {
    big r;
    mpz_urandomm(r, state, n);
    return r;
  }

  // In [lo, hi), hi > lo: the ends, powers of two and their neighbours
  // inside the range, values made of edge words, or uniform.
  big in_range(mpz_srcptr lo, mpz_srcptr hi)
  {
    big width, r;
    mpz_sub(width, hi, lo);
    switch (below(8)) {
      case 0: {  // an end or next to it
        const unsigned long off = below(2);
        if (below(2) == 0)
          mpz_add_ui(r, lo, off);
        else
          mpz_sub_ui(r, hi, 1 + off);
        break;
      }
      case 1: {  // a power of two inside the range, or one off it
        const size_t top = mpz_sizeinbase(hi, 2);
        const size_t bottom = mpz_sgn(lo) > 0 ? mpz_sizeinbase(lo, 2) - 1 : 0;
        mpz_set_ui(r, 0);
        mpz_setbit(r, bottom + below(top - bottom + 1));
        const unsigned long off = below(3);
        if (off == 1) mpz_add_ui(r, r, 1);
        if (off == 2) mpz_sub_ui(r, r, 1);
        break;
      }
      case 2:
      case 3: {  // edge words, folded into the range
        const size_t words = (mpz_sizeinbase(hi, 2) + 31) / 32;
        mpz_set_ui(r, 0);
        for (size_t i = 0; i < words; ++i) {
          mpz_mul_2exp(r, r, 32);
          mpz_add_ui(r, r, word());
        }
        break;
      }
      default:
        mpz_set(r, uniform(width));
        mpz_add(r, r, lo);
    }
    if (mpz_cmp(r, lo) < 0 || mpz_cmp(r, hi) >= 0) {
      mpz_sub(r, r, lo);
      mpz_mod(r, r, width);
      mpz_add(r, r, lo);
    }
    return r;
  }

  // An odd value in [lo, hi) (the moduli are odd), hi - lo >= 2; spread
  // draws the bit length uniformly.
  big odd_in_range(mpz_srcptr lo, mpz_srcptr hi, bool spread = false)
  {
    big r = spread ? spread_in_range(lo, hi) : in_range(lo, hi);
    if (mpz_even_p(r)) {
      mpz_add_ui(r, r, 1);
      if (mpz_cmp(r, hi) >= 0) mpz_sub_ui(r, r, 2);
    }
    return r;
  }

  // In [lo, hi) with a bit length drawn uniformly, so that values just above
  // lo are as common as values just below hi.
  big spread_in_range(mpz_srcptr lo, mpz_srcptr hi)
  {
    const size_t lo_bits = mpz_sizeinbase(lo, 2), hi_bits = mpz_sizeinbase(hi, 2);
    const size_t bits = lo_bits + below(hi_bits - lo_bits + 1);
    big a = pow2(bits - 1), b = pow2(bits);
    if (mpz_cmp(a, lo) < 0) mpz_set(a, lo);
    if (mpz_cmp(b, hi) > 0) mpz_set(b, hi);
    if (mpz_cmp(a, b) >= 0) return in_range(lo, hi);
    return in_range(a, b);
  }

  // [0, 2^bits) with a random length, so small values are common too.
  big of_bits(unsigned long bits)
  {
    big hi = pow2(1 + below(bits));
    return in_range(big(0), hi);
  }
};
