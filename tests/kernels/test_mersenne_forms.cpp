// The double-Mersenne family's own pieces against GMP: q and its split form
// from k, the initial forms over the q range of the kernels that use them,
// and the step forms of the split kernels.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernels/cmp_sub.h"
#include "kernels/mersenne_gmp.h"
#include "kernels/mersenne_mulsub.h"

namespace {

std::string k_text(uint64_t k) { return "k = " + std::to_string(k); }

// k = 1, k with all bits of w0 set, k = 2^63 - 1 and the words around them,
// powers of two and one below them.
std::vector<uint64_t> edge_ks()
{
  std::vector<uint64_t> ks = {1,
                              2,
                              3,
                              0xFFFFFFFFull,
                              0x100000000ull,
                              0x1FFFFFFFFull,
                              0x7FFFFFFF00000000ull,
                              0x7FFFFFFF80000000ull,
                              0x7FFFFFFFFFFFFFFEull,
                              mersenne_k_limit,
                              0x5555555555555555ull};
  for (int j = 1; j < 63; j += 7) ks.push_back(1ull << j), ks.push_back((1ull << j) - 1);
  return ks;
}

uint64_t k_in(edge_random &rng, uint64_t lo, uint64_t hi)
{
  big hi_end((unsigned long)hi);
  mpz_add_ui(hi_end, hi_end, 1);
  return mpz_get_ui(rng.in_range(big((unsigned long)lo), hi_end));
}

template <int P, int W, int NkW>
void check_forms(uint64_t k)
{
  const unsigned k_lo = unsigned(k), k_hi = unsigned(k >> 32);
  const big q = mersenne_q_big(P, k);
  ASSERT_EQ(to_big(mersenne_q<P, W>(k_lo, k_hi)).hex(), to_big(to_wide<W>(q)).hex())
      << "p = " << P << ", W = " << W << ", " << k_text(k);

  const mersenne_split<P, NkW, unsigned> split = mersenne_split_form<P, NkW>(k_lo, k_hi);
  big m((unsigned long)k), nk((unsigned long)k);
  mpz_mul_2exp(m, m, 1);
  mpz_sub_ui(m, m, 1);
  mpz_mul_2exp(nk, nk, (P + 1) % 32);
  mpz_neg(nk, nk);
  ASSERT_EQ(to_big(split.m).hex(), m.hex()) << "p = " << P << ", " << k_text(k);
  ASSERT_EQ(to_big(split.nk).hex(), to_big(to_wide<NkW>(nk)).hex())
      << "p = " << P << ", nk words " << NkW << ", " << k_text(k);
  // q = k 2^(p+1) - m, with nk standing for -k 2^r at word (p + 1) / 32.
  big back;
  mpz_mul_2exp(back, nk, 32 * ((P + 1) / 32));
  mpz_add(back, back, m);
  mpz_neg(back, back);
  mpz_sub(back, back, q);
  mpz_fdiv_r_2exp(back, back, 32 * ((P + 1) / 32 + NkW));
  ASSERT_EQ(mpz_sgn(back), 0) << "p = " << P << ", " << k_text(k);
}

TEST(mersenne_forms, q_and_split_forms_match_gmp)
{
  edge_random rng(7);
  std::vector<uint64_t> ks = edge_ks();
  for (int i = 0; i < 200; ++i) ks.push_back(k_in(rng, 1, mersenne_k_limit));
  for (uint64_t k : ks) {
    check_forms<31, 3, 2>(k);
    check_forms<61, 4, 2>(k);
    check_forms<89, 4, 2>(k);
    check_forms<89, 5, 3>(k);
    check_forms<107, 5, 2>(k);
    check_forms<107, 6, 3>(k);
    check_forms<127, 6, 2>(k);
    if (HasFatalFailure()) return;
  }
}

// k of q in [2^lo_bits, 2^hi_bits), biased to the ends.
std::vector<uint64_t> ks_of_range(edge_random &rng, unsigned p, int lo_bits, int hi_bits)
{
  const uint64_t lo = calculate_k_min(0, int(p), lo_bits);
  uint64_t hi = calculate_k_max(0, int(p), hi_bits);
  if (hi > mersenne_k_limit) hi = mersenne_k_limit;
  std::vector<uint64_t> ks = {lo, lo + 1, hi - 1, hi};
  for (int i = 0; i < 150; ++i) ks.push_back(k_in(rng, lo, hi));
  return ks;
}

// q0 = floor(2^E0 / q) in U words; a0 = -q0 q mod 2^(32U) must be 2^E0 mod q.
template <int U>
wide_int<U> initial_quotient(const big &q, int e0)
{
  big q0;
  mpz_fdiv_q(q0, pow2(e0), q);
  EXPECT_LE(mpz_sizeinbase(q0, 2), size_t(32 * U));
  return to_wide<U>(q0);
}

template <int U, int W>
using negated_initial_form = void (*)(wide_int<U> *, wide_int<U>, wide_int<W>);

template <int P, int U, int W>
void check_negated_initial(const char *name, negated_initial_form<U, W> form, int lo_bits, int hi_bits,
                           int e0)
{
  edge_random rng(P + U + W);
  for (uint64_t k : ks_of_range(rng, P, lo_bits, hi_bits)) {
    const big q = mersenne_q_big(P, k);
    const wide_int<W> qw = to_wide<W>(q);
    wide_int<W> nf;
    negate(&nf, qw);
    wide_int<U> a0;
    form(&a0, initial_quotient<U>(q, e0), nf);
    big expected;
    mpz_powm(expected, big(2), big((unsigned long)e0), q);
    ASSERT_EQ(to_big(a0).hex(), expected.hex()) << name << ", " << k_text(k);
  }
}

template <int U, int NkW>
using split_initial_form = void (*)(wide_int<U> *, wide_int<U>, int64_words, wide_int<NkW>);

template <int P, int U, int NkW>
void check_split_initial(const char *name, split_initial_form<U, NkW> form, int lo_bits, int hi_bits)
{
  edge_random rng(P + U + NkW);
  for (uint64_t k : ks_of_range(rng, P, lo_bits, hi_bits)) {
    const big q = mersenne_q_big(P, k);
    const mersenne_split<P, NkW, unsigned> split =
        mersenne_split_form<P, NkW>(unsigned(k), unsigned(k >> 32));
    wide_int<U> a0;
    form(&a0, initial_quotient<U>(q, 256), split.m, split.nk);
    big expected;
    mpz_powm(expected, big(2), big(256), q);
    ASSERT_EQ(to_big(a0).hex(), expected.hex()) << name << ", " << k_text(k);
  }
}

// Each form over the q of the kernels that use it.
TEST(mersenne_forms, initial_forms_give_the_exact_residue)
{
  check_negated_initial<31, 3, 3>("mulsub_96_M31_initial_special", mulsub_96_M31_initial_special, 64, 89,
                                  128);
  check_negated_initial<31, 4, 3>("mulsub_128_M31_initial_special", mulsub_128_M31_initial_special, 80, 95,
                                  128);
  check_negated_initial<61, 4, 4>("mulsub_128_M61_initial_special", mulsub_128_M61_initial_special, 96, 125,
                                  128);
  check_negated_initial<89, 5, 5>("mulsub_160_M89_initial_special", mulsub_160_M89_initial_special, 128, 152,
                                  256);
  check_negated_initial<89, 6, 5>("mulsub_192_160_M89_initial_special16",
                                  mulsub_192_160_M89_initial_special16, 144, 153, 256);
  check_split_initial<107, 5, 2>("mulsub_160_M107_initial_special", mulsub_160_M107_initial_special, 128,
                                 152);
  check_split_initial<107, 6, 3>("mulsub_192_160_M107_initial_special16",
                                 mulsub_192_160_M107_initial_special16, 144, 160);
  check_split_initial<107, 6, 3>("mulsub_192_M107_initial_special", mulsub_192_M107_initial_special, 160,
                                 171);
  check_split_initial<127, 6, 2>("mulsub_192_M127_initial_special", mulsub_192_M127_initial_special, 160,
                                 189);
}

template <int U, int SW, int NkW>
using split_step_form = void (*)(wide_int<U> *, wide_int<SW>, wide_int<U>, wide_int<NkW>, int64_words);

// res = (sq - qq q) mod 2^(32U) for any square and quotient words, with q
// over the kernel's range.
template <int P, int U, int SW, int NkW>
void check_split_step(const char *name, split_step_form<U, SW, NkW> form, int lo_bits, int hi_bits)
{
  edge_random rng(P + U + SW);
  for (uint64_t k : ks_of_range(rng, P, lo_bits, hi_bits)) {
    const big q = mersenne_q_big(P, k);
    const mersenne_split<P, NkW, unsigned> split =
        mersenne_split_form<P, NkW>(unsigned(k), unsigned(k >> 32));
    const big sq = rng.of_bits(32 * SW), qq = rng.of_bits(32 * U);
    wide_int<U> res;
    form(&res, to_wide<SW>(sq), to_wide<U>(qq), split.nk, split.m);
    big expected;
    mpz_mul(expected, qq, q);
    mpz_sub(expected, sq, expected);
    mpz_fdiv_r_2exp(expected, expected, 32 * U);
    ASSERT_EQ(to_big(res).hex(), expected.hex())
        << name << ", " << k_text(k) << ", sq = " << sq.hex() << ", qq = " << qq.hex();
  }
}

// The six-word MM107 forms hold nk in three words: a two-word nk would leave
// a stray qq 2^160 term in every result.
TEST(mersenne_forms, step_forms_subtract_qq_q)
{
  check_split_step<107, 5, 10, 2>("mulsub_160_M107_special", mulsub_160_M107_special<10>, 128, 152);
  check_split_step<107, 6, 11, 3>("mulsub_192_160_M107_special", mulsub_192_160_M107_special<11>, 144, 160);
  check_split_step<107, 6, 11, 3>("mulsub_192_M107_special", mulsub_192_M107_special<11>, 160, 171);
  check_split_step<127, 6, 12, 2>("mulsub_192_M127_special", mulsub_192_M127_special<12>, 160, 189);
}

}  // namespace
