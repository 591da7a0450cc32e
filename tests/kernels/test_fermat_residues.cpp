// Every Fermat kernel's per-candidate test against GMP: q = k 2^n + 1 and
// its residue 2^(2^(n-2)) mod q, for n at both ends of the kernel's range and
// between, k over the kernel's whole range of q (k < 2^64), the smallest and
// largest q it admits, and the first and last q of the lowest and highest
// bit level the selection gives it (with each level's shift).
#include <gtest/gtest.h>

#include "kernels/fermat_cases.h"

namespace {

struct k_span {
  unsigned long long lo, hi;
  bool empty;
};

// The k whose q = k 2^n + 1 lies in [q_lo, q_hi), with 1 <= k < 2^64.
k_span k_span_of(unsigned n, const big &q_lo, const big &q_hi)
{
  big lo, hi, k_limit;
  mpz_sub_ui(lo, q_lo, 1);
  mpz_cdiv_q_2exp(lo, lo, n);
  if (mpz_cmp_ui(lo, 1) < 0) mpz_set_ui(lo, 1);
  mpz_sub_ui(hi, q_hi, 2);
  mpz_fdiv_q_2exp(hi, hi, n);
  mpz_sub_ui(k_limit, pow2(64), 1);
  if (mpz_cmp(hi, k_limit) > 0) hi = k_limit;
  if (mpz_cmp(lo, hi) > 0) return {0, 0, true};
  return {to_u64(lo), to_u64(hi), false};
}

void check_candidate(const fermat_kernel_case &c, unsigned long long k, unsigned n)
{
  const big q = fermat_q_big(k, n);
  const candidate_result r = c.run(k, n, c.shift_for(q));
  const big expected = fermat_residue_big(q, n);
  big q_minus_one;
  mpz_sub_ui(q_minus_one, q, 1);
  const bool factor = mpz_cmp_ui(expected, 1) == 0 || mpz_cmp(expected, q_minus_one) == 0;
  ASSERT_EQ(r.q.hex(), q.hex()) << "k = " << k << ", n = " << n;
  ASSERT_EQ(r.residue.hex(), expected.hex()) << "q = " << q.hex() << " (k = " << k << ", n = " << n << ")";
  ASSERT_EQ(r.factor, factor) << "q = " << q.hex();
}

class fermat_residues : public ::testing::TestWithParam<fermat_kernel_case> {};

TEST_P(fermat_residues, match_gmp_over_the_kernel_range)
{
  const fermat_kernel_case &c = GetParam();
  edge_random rng(7000 + c.bit_max + 1000 * c.J);
  // n from the lowest for which a level of this kernel is reachable (q <
  // 2^(n + 64)) to the top of its range.
  unsigned n_lo = c.lowest_exponent();
  if (int(n_lo) < first_level(c) - 63) n_lo = unsigned(first_level(c) - 63);
  const unsigned n_hi = c.highest_exponent();
  std::vector<unsigned> exponents = {n_lo, n_hi};
  for (int i = 0; i < 6; ++i) exponents.push_back(n_lo + unsigned(rng.below(n_hi - n_lo + 1)));

  for (unsigned n : exponents) {
    const k_span whole = k_span_of(n, pow2(c.low_bits()), pow2(c.bit_max));
    ASSERT_FALSE(whole.empty) << "n = " << n;
    for (unsigned long long k : {whole.lo, whole.lo + 1, whole.hi - 1, whole.hi}) {
      check_candidate(c, k, n);
      if (HasFatalFailure()) return;
    }
    for (int i = 0; i < 100; ++i) {
      // Bit lengths drawn uniformly, so every level of a shift style is met.
      big lo, hi;
      mpz_import(lo, 1, -1, 8, 0, 0, &whole.lo);
      mpz_import(hi, 1, -1, 8, 0, 0, &whole.hi);
      mpz_add_ui(hi, hi, 1);
      const big k = i % 2 == 0 ? rng.spread_in_range(lo, hi) : rng.in_range(lo, hi);
      check_candidate(c, to_u64(k), n);
      if (HasFatalFailure()) return;
    }
    // The lowest and highest level the selection hands to this kernel.
    for (int level : {first_level(c), c.bit_max - 1}) {
      const k_span in_level = k_span_of(n, pow2(level), pow2(level + 1));
      if (in_level.empty) continue;
      for (unsigned long long k : {in_level.lo, in_level.hi}) {
        check_candidate(c, k, n);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// n = 9, below what the host passes: no squaring, the test sees 2^128 mod q
// (E0 = 128, the only start of the kernels whose range holds n = 9).
TEST(fermat_residues_without_squaring, are_two_to_the_initial_exponent)
{
  edge_random rng(9);
  for (const fermat_kernel_case &c : fermat_kernel_cases()) {
    if (c.J != 0) continue;
    const k_span whole = k_span_of(9, pow2(c.low_bits()), pow2(c.bit_max));
    if (whole.empty) continue;  // q < 2^73 lies below the 96-bit kernel
    for (int i = 0; i < 50; ++i) {
      check_candidate(c, i == 0 ? whole.lo : i == 1 ? whole.hi : k_in_range(rng, whole.lo, whole.hi), 9);
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(kernels, fermat_residues, ::testing::ValuesIn(fermat_kernel_cases()), case_name);

}  // namespace
