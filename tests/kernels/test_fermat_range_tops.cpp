// The tops of the 236- and 247-bit kernels, where the general bound on a
// step's result, a' < (2U + 3) q, no longer proves that a' stays inside the
// next step's domain: a < 2^240 for the truncated square of the fixed 236-bit
// kernels, a^2 < 2^(S + 256) (t in eight words) for the 247-bit ones at
// S = 246. With qq short of floor(a^2 / q) by s units, a' < (s + 1) q, so the
// domain holds while s <= 15.
//
// Every step of whole exponentiations of q at the top is replayed and
// checked, and single steps are driven with operands that push the quotient
// shortfall up: q whose Barrett constant u has the largest words, and a whose
// t = floor(a^2 / 2^S) has words that maximise the dropped partial products
// of the upper-half product t u. Each case prints the largest shortfall seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernels/fermat_cases.h"

namespace {

struct top_case {
  const char *kernel;
  unsigned n_lo, n_hi;         // the n of the kernel's range whose q reach its top
  unsigned long top_fraction;  // q above (1 - 1 / top_fraction) 2^bit_max
  unsigned long top_numerator;
};

// q above (1 - 10^-5) 2^236, and above 0.97 2^247.
const top_case top_cases[] = {
    {"virlan_barrett236_F160_191gs", 172, 191, 100000, 1},
    {"virlan_barrett236_F192_223gs", 192, 223, 100000, 1},
    {"virlan_barrett247_F160_191gs", 183, 191, 100, 3},
    {"virlan_barrett247_F192_223gs", 192, 223, 100, 3},
};

const fermat_kernel_case &kernel_case(const char *name)
{
  for (const fermat_kernel_case &c : fermat_kernel_cases())
    if (std::strcmp(c.name, name) == 0) return c;
  return fermat_kernel_cases().front();
}

struct top_range {
  const fermat_kernel_case &c;
  unsigned long S;  // the Barrett shift at the top level
  big dividend;     // of u

  explicit top_range(const fermat_kernel_case &kc) : c(kc)
  {
    S = c.style == barrett_fixed ? unsigned(c.fixed_shift) : unsigned(c.bit_max - 1);
    dividend = pow2(S + 32 * c.U);
    if (c.style == barrett_fixed) mpz_sub_ui(dividend, dividend, 1);
  }

  // The input every step needs: a < 2^(32U - 16) for a truncated square,
  // and a^2 < 2^(S + 32U) so that t fits U words.
  bool in_domain(const big &a) const
  {
    if (c.style == barrett_fixed && mpz_sizeinbase(a, 2) > size_t(32 * c.U - 16)) return false;
    big sq;
    mpz_mul(sq, a, a);
    return mpz_sizeinbase(sq, 2) <= S + 32 * c.U;
  }
};

// One step from a, checked: congruent to a^2 and inside the next domain.
// Returns floor(a' / q), the quotient's shortfall.
unsigned long checked_step(const top_range &r, big *a, unsigned long long k, unsigned n, const big &q)
{
  const big next = r.c.step(*a, k, n, r.c.shift_for(q));
  big expected, got;
  mpz_powm_ui(expected, *a, 2, q);
  mpz_mod(got, next, q);
  EXPECT_EQ(got.hex(), expected.hex()) << "a = " << a->hex() << ", q = " << q.hex();
  EXPECT_TRUE(r.in_domain(next)) << "a' = " << next.hex() << " from a = " << a->hex() << ", q = " << q.hex();
  big shortfall;
  mpz_fdiv_q(shortfall, next, q);
  *a = next;
  return mpz_get_ui(shortfall);
}

// Random n of the case and k with q = k 2^n + 1 at the top; the largest n
// leave no q in the top of the 236-bit range and are drawn again.
void draw_top_q(edge_random &rng, const top_case &t, const fermat_kernel_case &c, unsigned *n,
                unsigned long long *k)
{
  const big top = pow2(c.bit_max);
  big lo, k_lo, k_hi;
  mpz_mul_ui(lo, top, t.top_numerator);
  mpz_fdiv_q_ui(lo, lo, t.top_fraction);
  mpz_sub(lo, top, lo);
  do {
    *n = t.n_lo + unsigned(rng.below(t.n_hi - t.n_lo + 1));
    mpz_cdiv_q_2exp(k_lo, lo, *n);
    mpz_sub_ui(k_hi, top, 2);
    mpz_fdiv_q_2exp(k_hi, k_hi, *n);
    if (mpz_sizeinbase(k_hi, 2) > 64) mpz_sub_ui(k_hi, pow2(64), 1);
  } while (mpz_cmp(k_lo, k_hi) > 0);
  mpz_add_ui(k_hi, k_hi, 1);
  *k = to_u64(rng.in_range(k_lo, k_hi));
}

class fermat_range_top : public ::testing::TestWithParam<top_case> {};

TEST_P(fermat_range_top, steps_stay_in_their_domain)
{
  const top_case &t = GetParam();
  const fermat_kernel_case &c = kernel_case(t.kernel);
  ASSERT_STREQ(c.name, t.kernel);
  const top_range r(c);
  edge_random rng(4000 + c.bit_max + c.J);

  // Whole exponentiations, every step replayed from the exact 2^E0 mod q.
  unsigned long largest_in_runs = 0;
  for (int round = 0; round < 100; ++round) {
    unsigned n;
    unsigned long long k;
    draw_top_q(rng, t, c, &n, &k);
    const big q = fermat_q_big(k, n);
    big a;
    mpz_powm_ui(a, big(2), 256, q);
    for (unsigned step = 0; step + 10 < n; ++step) {
      largest_in_runs = std::max(largest_in_runs, checked_step(r, &a, k, n, q));
      if (HasFailure()) return;
    }
    mpz_mod(a, a, q);
    ASSERT_EQ(a.hex(), fermat_residue_big(q, n).hex());
    ASSERT_EQ(c.run(k, n, c.shift_for(q)).residue.hex(), a.hex());
  }

  // The q of many drawn whose u words, with the truncation of u, weigh most:
  // the dropped partial products of t u are largest against such u.
  struct scored {
    double score;
    unsigned n;
    unsigned long long k;
  };
  std::vector<scored> drawn;
  for (int round = 0; round < 3000; ++round) {
    scored s{0, 0, 0};
    draw_top_q(rng, t, c, &s.n, &s.k);
    const big q = fermat_q_big(s.k, s.n);
    big u, rest;
    mpz_fdiv_qr(u, rest, r.dividend, q);
    const wide_int<8> uw = to_wide<8>(u);
    for (int j = 0; j < 7; ++j) s.score += uw.w[j] / 4294967296.0;
    s.score += mpz_get_d(rest) / mpz_get_d(q);
    drawn.push_back(s);
  }
  std::sort(drawn.begin(), drawn.end(), [](const scored &x, const scored &y) { return x.score > y.score; });

  // Word i of t enters the dropped part through lo(t_i u_(7-i)) and through
  // t_i u_(6-i) / 2^32: each word is chosen near 2^32 to maximise both, and
  // a is the root of t 2^S, minus a sweep that varies t's low word.
  unsigned long largest_driven = 0;
  for (int best = 0; best < 3; ++best) {
    const scored &s = drawn[size_t(best)];
    const big q = fermat_q_big(s.k, s.n);
    big u;
    mpz_fdiv_q(u, r.dividend, q);
    const wide_int<8> uw = to_wide<8>(u);
    wide_int<8> tw;
    for (int i = 0; i < 8; ++i) {
      double best_value = -1;
      for (unsigned long long x = 0xffffffffull; x > 0xffffffffull - 65536; --x) {
        const double lo = double((x * uw.w[7 - i]) & 0xffffffffull) / 4294967296.0;
        const double product = i <= 6 ? double(x) * uw.w[6 - i] / 18446744073709551616.0 : 0;
        if (lo + product > best_value) best_value = lo + product, tw.w[i] = unsigned(x);
      }
    }
    big a0 = to_big(tw);
    mpz_mul_2exp(a0, a0, r.S);
    mpz_sqrt(a0, a0);
    for (unsigned d = 0; d < 8192; ++d) {
      big a;
      mpz_sub_ui(a, a0, d);
      ASSERT_TRUE(r.in_domain(a));
      largest_driven = std::max(largest_driven, checked_step(r, &a, s.k, s.n, q));
      if (HasFailure()) return;
    }
  }
  std::printf("%s: shortfall at most %lu in 100 exponentiations, %lu in driven steps\n", c.name,
              largest_in_runs, largest_driven);
}

INSTANTIATE_TEST_SUITE_P(kernels, fermat_range_top, ::testing::ValuesIn(top_cases),
                         [](const ::testing::TestParamInfo<top_case> &info) {
                           return std::string(info.param.kernel);
                         });

}  // namespace
