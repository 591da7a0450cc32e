// The float-driven operations against GMP: the reciprocal estimate ft, the
// long division for every member and both dividend forms, and the final
// reduction mod_simple of c f + r; each also eight operand sets per call
// through the lane word.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "kernels/gmp_words.h"
#include "kernels/lanes.h"
#include "kernels/members.h"
#include "kernels/wide_arith.h"

namespace {

// The exact value of a positive float as m * 2^k.
void float_parts(float x, big *m, long *k)
{
  int exponent;
  const float mantissa = std::frexp(x, &exponent);
  mpz_set_ui(*m, (unsigned long)std::ldexp(mantissa, 24));
  *k = exponent - 24;
}

// ft undershoots 2^e / f, by less than 2^-20 relative, for f of W words
// from all-ones words to just above a power of two.
template <int W>
void check_reciprocal_estimate(edge_random &rng, int rounds)
{
  check_plain_and_lanes(
      rounds,
      [&] { return std::make_tuple(to_wide<W>(rng.odd_in_range(pow2(32 * (W - 1)), pow2(32 * W), true))); },
      [](const wide_int<W> &f) { return reciprocal_estimate(f); },
      [](const wide_int<W, lane_word> &f) { return reciprocal_estimate(f); },
      [](float ft, const wide_int<W> &fw) {
        // ft f / 2^e = m f 2^(k - e) must lie in (1 - 2^-20, 1).
        const big f = to_big(fw);
        big m, product, one, floor_;
        long k;
        float_parts(ft, &m, &k);
        mpz_mul(product, m, f);
        const long e = 32 * (W - 2);
        const long scale = e - k + 20;  // compare m f 2^20 against 2^(e - k + 20)
        mpz_mul_2exp(product, product, 20);
        one = pow2(scale);
        mpz_sub(floor_, one, pow2(scale - 20));
        ASSERT_LT(mpz_cmp(product, one), 0) << f.hex();
        ASSERT_GT(mpz_cmp(product, floor_), 0) << f.hex();
      });
}

TEST(reciprocal_estimate, falls_just_short_of_the_true_reciprocal)
{
  edge_random rng(10);
  check_reciprocal_estimate<3>(rng, 3336);
  check_reciprocal_estimate<4>(rng, 3336);
  check_reciprocal_estimate<5>(rng, 3336);
  check_reciprocal_estimate<6>(rng, 3336);
  check_reciprocal_estimate<7>(rng, 3336);
  check_reciprocal_estimate<8>(rng, 3336);
}

// --- long division -------------------------------------------------------------

RUZO_MEMBER(div_160_96);
RUZO_MEMBER(div_192_96);
RUZO_MEMBER(div_224_96);
RUZO_MEMBER(div_224_128);
RUZO_MEMBER(div_256_128);
RUZO_MEMBER(div_288_128);
RUZO_MEMBER(div_288_160);
RUZO_MEMBER(div_320_160);
RUZO_MEMBER(div_352_160);
RUZO_MEMBER(div_352_192);
RUZO_MEMBER(div_384_192);
RUZO_MEMBER(div_416_192);
RUZO_MEMBER(div_416_224);
RUZO_MEMBER(div_448_224);
RUZO_MEMBER(div_480_224);
RUZO_MEMBER(div_480_256);
RUZO_MEMBER(div_512_256);

template <typename Member>
class division : public ::testing::Test {
};
using div_members =
    ::testing::Types<div_160_96_member, div_192_96_member, div_224_96_member, div_224_128_member,
                     div_256_128_member, div_288_128_member, div_288_160_member, div_320_160_member,
                     div_352_160_member, div_352_192_member, div_384_192_member, div_416_192_member,
                     div_416_224_member, div_448_224_member, div_480_224_member, div_480_256_member,
                     div_512_256_member>;
TYPED_TEST_SUITE(division, div_members, member_names);

// floor(D / f) exactly, for D = 2^X (any X the widths admit) and, where the
// quotient fits, D = 2^A - 1; f odd with its top word in use, from just above
// the smallest divisor (largest quotient) to all-ones words.
TYPED_TEST(division, gives_the_exact_quotient)
{
  constexpr int QW = param_words_v<TypeParam, 0>, DW = param_words_v<TypeParam, 1>,
                W = param_words_v<TypeParam, 2>;
  const int all_ones_x = 32 * DW;
  const bool all_ones_fits = DW < QW + W;
  const int top_x = std::min(32 * DW - 1, 32 * (QW + W) - 1);
  const int low_x = 32 * (QW - 1) + 32 * (W - 1);
  edge_random rng(11);
  int round = 0;
  check_plain_and_lanes(
      4000,
      [&] {
        const bool all_ones = all_ones_fits && round % 2 == 1;
        const int x = all_ones         ? all_ones_x
                      : round % 8 == 0 ? top_x
                      : round % 8 == 2 ? low_x
                                       : low_x + int(rng.below(top_x - low_x + 1));
        ++round;
        big d = pow2(x);
        if (all_ones) mpz_sub_ui(d, d, 1);
        big f_lo = pow2(32 * (W - 1));
        if (x - 32 * QW > 32 * (W - 1)) f_lo = pow2(x - 32 * QW);
        return std::make_tuple(to_wide<DW>(d), to_wide<W>(rng.odd_in_range(f_lo, pow2(32 * W), true)));
      },
      [](const wide_int<DW> &d, const wide_int<W> &f) {
        wide_int<QW> q;
        TypeParam::function(&q, d, f, reciprocal_estimate(f));
        return q;
      },
      [](const wide_int<DW, lane_word> &d, const wide_int<W, lane_word> &f) {
        wide_int<QW, lane_word> q;
        div(&q, d, f, reciprocal_estimate(f));
        return q;
      },
      [](const wide_int<QW> &q, const wide_int<DW> &d, const wide_int<W> &f) {
        big expected;
        mpz_fdiv_q(expected, to_big(d), to_big(f));
        ASSERT_EQ(to_big(q).hex(), expected.hex()) << to_big(d).hex() << " / " << to_big(f).hex();
      });
}

// --- final reduction ------------------------------------------------------------

RUZO_MEMBER(mod_simple_96);
RUZO_MEMBER(mod_simple_128);
RUZO_MEMBER(mod_simple_160);
RUZO_MEMBER(mod_simple_192);
RUZO_MEMBER(mod_simple_224);
RUZO_MEMBER(mod_simple_256);
RUZO_MEMBER(mod_simple_128_96);
RUZO_MEMBER(mod_simple_160_128);
RUZO_MEMBER(mod_simple_192_160);
RUZO_MEMBER(mod_simple_224_192);
RUZO_MEMBER(mod_simple_256_224);

template <typename Member>
class final_reduction : public ::testing::Test {
};
using mod_simple_members =
    ::testing::Types<mod_simple_96_member, mod_simple_128_member, mod_simple_160_member,
                     mod_simple_192_member, mod_simple_224_member, mod_simple_256_member,
                     mod_simple_128_96_member, mod_simple_160_128_member, mod_simple_192_160_member,
                     mod_simple_224_192_member, mod_simple_256_224_member>;
TYPED_TEST_SUITE(final_reduction, mod_simple_members, member_names);

// mod_simple(c f + r) = r for c = 0 .. 2U + 3 (U = words of a) and r from 0
// to f - 1, wherever c f + r fits a's words.
TYPED_TEST(final_reduction, returns_the_residue_of_small_multiples)
{
  constexpr int M = param_words_v<TypeParam, 0>, N = param_words_v<TypeParam, 1>;
  constexpr unsigned long multiples = 2 * N + 4;
  edge_random rng(12);
  unsigned long draws = 0;
  check_plain_and_lanes(
      1000 * int(multiples),
      [&] {
        const unsigned long c = draws++ % multiples;
        // f < 2^(32 N) / (c + 1), so that c f + r < 2^(32 N).
        big f_hi = pow2(32 * M);
        big room;
        mpz_fdiv_q_ui(room, pow2(32 * N), c + 1);
        if (mpz_cmp(room, f_hi) < 0) f_hi = room;
        const big f = rng.odd_in_range(pow2(32 * (M - 1)), f_hi, true);
        big r;
        switch (rng.below(4)) {
          case 0:
            mpz_set_ui(r, 0);
            break;
          case 1:
            mpz_sub_ui(r, f, 1);
            break;
          default:
            r = rng.in_range(big(0), f);
        }
        big a;
        mpz_mul_ui(a, f, c);
        mpz_add(a, a, r);
        return std::make_tuple(to_wide<N>(a), to_wide<M>(f));
      },
      [](const wide_int<N> &a, const wide_int<M> &f) {
        wide_int<M> res;
        TypeParam::function(&res, a, f, reciprocal_estimate(f));
        return res;
      },
      [](const wide_int<N, lane_word> &a, const wide_int<M, lane_word> &f) {
        wide_int<M, lane_word> res;
        mod_simple(&res, a, f, reciprocal_estimate(f));
        return res;
      },
      [](const wide_int<M> &res, const wide_int<N> &a, const wide_int<M> &f) {
        big r, c;
        mpz_fdiv_qr(c, r, to_big(a), to_big(f));
        ASSERT_EQ(to_big(res).hex(), r.hex())
            << to_big(a).hex() << " mod " << to_big(f).hex() << ", c = " << c.hex();
      });
}

}  // namespace
