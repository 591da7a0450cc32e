// The shape of the Fermat candidates against GMP: q = k 2^n + 1 from k and
// n, the products with q that use its sparse words (each named form), the
// shape's reduction and initial residue, and the test against 1 and q - 1.
#include <gtest/gtest.h>

#include <string>

#include "kernels/fermat_gmp.h"
#include "kernels/fermat_products.h"
#include "kernels/lane_word.h"
#include "kernels/members.h"

namespace {

// k = 1, a word of all ones, all ones up to just below 2^64, and others.
const unsigned long long edge_k[] = {1ull,
                                     2ull,
                                     0xffffffffull,
                                     0x100000000ull,
                                     0xffffffff00000000ull,
                                     0x80000001ull,
                                     0xfffffffffffffffeull,
                                     0xffffffffffffffffull};

template <int N>
wide_int<N> random_wide(edge_random &rng)
{
  if (rng.below(4) == 0) return to_wide<N>(rng.of_bits(32 * N));
  wide_int<N> x;
  for (int i = 0; i < N; ++i) x.w[i] = rng.word();
  return x;
}

// An n of the range 32 J .. 32 J + 31 (from 1 up) for which q = k 2^n + 1
// fits W words: the range's ends and random n, the lowest n if k needs it.
template <int W, int J>
unsigned pick_exponent(edge_random &rng, unsigned long long k)
{
  const unsigned lowest = J == 0 ? 1 : 32 * J;
  const unsigned pick = rng.below(3);
  unsigned n = pick == 0 ? lowest : pick == 1 ? 32 * J + 31 : 32 * J + unsigned(rng.below(32));
  if (n < lowest) n = lowest;
  if (mpz_sizeinbase(fermat_q_big(k, n), 2) > 32 * W) n = lowest;
  return n;
}

// q of offset J in J + 3 words, so all three words of k 2^r are kept.
template <int J>
wide_int<10> q_of_offset(const wide_int<3> &ks)
{
  return resize<10>(fermat_q<J + 3, J>(ks));
}
wide_int<10> (*const widest_q[])(const wide_int<3> &) = {&q_of_offset<0>, &q_of_offset<1>, &q_of_offset<2>,
                                                         &q_of_offset<3>, &q_of_offset<4>, &q_of_offset<5>,
                                                         &q_of_offset<6>};

TEST(fermat_q, words_match_gmp_for_every_word_offset)
{
  edge_random rng(81);
  for (int round = 0; round < 4000; ++round) {
    const unsigned long long k = round < 8 ? edge_k[round] : k_in_range(rng, 1, ~0ull);
    const unsigned n = 1 + unsigned(rng.below(223));
    const wide_int<3> ks = shifted_k(unsigned(k), unsigned(k >> 32), n % 32);
    const wide_int<10> q = widest_q[n / 32](ks);
    ASSERT_EQ(to_big(q).hex(), fermat_q_big(k, n).hex()) << "k = " << k << ", n = " << n;
  }
}

// n = 32 and n = 64 (r = 0): the shifts by 32 give 0.
TEST(fermat_q, whole_word_exponents)
{
  const unsigned long long k = 0xfedcba9876543210ull;
  const wide_int<3> ks = shifted_k(unsigned(k), unsigned(k >> 32), 0);
  const int96 q32 = fermat_q<3, 1>(ks);
  EXPECT_EQ(q32.w[0], 1u);
  EXPECT_EQ(q32.w[1], 0x76543210u);
  EXPECT_EQ(q32.w[2], 0xfedcba98u);
  const int128 q64 = fermat_q<4, 2>(ks);
  EXPECT_EQ(to_big(q64).hex(), fermat_q_big(k, 64).hex());
}

// --- the named products ---------------------------------------------------

#define RUZO_FERMAT_MEMBER(fn, j, takes_u)    \
  struct fn##_member {                        \
    static constexpr auto function = &fn;     \
    static constexpr int J = j;               \
    static constexpr bool from_u = takes_u;   \
    static const char *name() { return #fn; } \
  }

RUZO_FERMAT_MEMBER(mul_96_F0_31_initial_special, 0, false);
RUZO_FERMAT_MEMBER(mul_128_96_F0_31_initial_special16, 0, true);
RUZO_FERMAT_MEMBER(mul_96_F32_63_initial_special, 1, false);
RUZO_FERMAT_MEMBER(mul_96_F32_63_special, 1, false);
RUZO_FERMAT_MEMBER(mul_128_96_F32_63_initial_special16, 1, true);
RUZO_FERMAT_MEMBER(mul_128_96_F32_63_special, 1, false);
RUZO_FERMAT_MEMBER(mul_128_F32_63_initial_special, 1, false);
RUZO_FERMAT_MEMBER(mul_128_F32_63_special, 1, false);
RUZO_FERMAT_MEMBER(mul_160_128_F32_63_special, 1, false);
RUZO_FERMAT_MEMBER(mul_128_F64_95_initial_special, 2, false);
RUZO_FERMAT_MEMBER(mul_128_F64_95_special, 2, false);
RUZO_FERMAT_MEMBER(mul_160_128_F64_95_special, 2, false);
RUZO_FERMAT_MEMBER(mul_160_F64_95_initial_special, 2, false);
RUZO_FERMAT_MEMBER(mul_160_F64_95_special, 2, false);
RUZO_FERMAT_MEMBER(mul_192_160_F64_95_initial_special16, 2, true);
RUZO_FERMAT_MEMBER(mul_192_160_F64_95_special, 2, false);
RUZO_FERMAT_MEMBER(mul_160_F96_127_initial_special, 3, false);
RUZO_FERMAT_MEMBER(mul_160_F96_127_special, 3, false);
RUZO_FERMAT_MEMBER(mul_192_160_F96_127_initial_special16, 3, true);
RUZO_FERMAT_MEMBER(mul_192_160_F96_127_special, 3, false);
RUZO_FERMAT_MEMBER(mul_192_F96_127_initial_special, 3, false);
RUZO_FERMAT_MEMBER(mul_192_F96_127_special, 3, false);
RUZO_FERMAT_MEMBER(mul_192_F128_159_initial_special, 4, false);
RUZO_FERMAT_MEMBER(mul_192_F128_159_special, 4, false);
RUZO_FERMAT_MEMBER(mul_224_192_F128_159_initial_special16, 4, true);
RUZO_FERMAT_MEMBER(mul_224_192_F128_159_special, 4, false);
RUZO_FERMAT_MEMBER(mul_224_F128_159_initial_special, 4, false);
RUZO_FERMAT_MEMBER(mul_224_F128_159_special, 4, false);
RUZO_FERMAT_MEMBER(mul_224_F160_191_initial_special, 5, false);
RUZO_FERMAT_MEMBER(mul_224_F160_191_special, 5, false);
RUZO_FERMAT_MEMBER(mul_256_224_F160_191_initial_special16, 5, true);
RUZO_FERMAT_MEMBER(mul_256_224_F160_191_special, 5, false);
RUZO_FERMAT_MEMBER(mul_256_F160_191_initial_special, 5, false);
RUZO_FERMAT_MEMBER(mul_256_F160_191_special, 5, false);
RUZO_FERMAT_MEMBER(mul_256_F192_223_initial_special, 6, false);
RUZO_FERMAT_MEMBER(mul_256_F192_223_special, 6, false);

template <typename Member>
class fermat_product : public ::testing::Test {
};
using fermat_products =
    ::testing::Types<mul_96_F0_31_initial_special_member, mul_128_96_F0_31_initial_special16_member,
                     mul_96_F32_63_initial_special_member, mul_96_F32_63_special_member,
                     mul_128_96_F32_63_initial_special16_member, mul_128_96_F32_63_special_member,
                     mul_128_F32_63_initial_special_member, mul_128_F32_63_special_member,
                     mul_160_128_F32_63_special_member, mul_128_F64_95_initial_special_member,
                     mul_128_F64_95_special_member, mul_160_128_F64_95_special_member,
                     mul_160_F64_95_initial_special_member, mul_160_F64_95_special_member,
                     mul_192_160_F64_95_initial_special16_member, mul_192_160_F64_95_special_member,
                     mul_160_F96_127_initial_special_member, mul_160_F96_127_special_member,
                     mul_192_160_F96_127_initial_special16_member, mul_192_160_F96_127_special_member,
                     mul_192_F96_127_initial_special_member, mul_192_F96_127_special_member,
                     mul_192_F128_159_initial_special_member, mul_192_F128_159_special_member,
                     mul_224_192_F128_159_initial_special16_member, mul_224_192_F128_159_special_member,
                     mul_224_F128_159_initial_special_member, mul_224_F128_159_special_member,
                     mul_224_F160_191_initial_special_member, mul_224_F160_191_special_member,
                     mul_256_224_F160_191_initial_special16_member, mul_256_224_F160_191_special_member,
                     mul_256_F160_191_initial_special_member, mul_256_F160_191_special_member,
                     mul_256_F192_223_initial_special_member, mul_256_F192_223_special_member>;
TYPED_TEST_SUITE(fermat_product, fermat_products, member_names);

// res = x q mod 2^(32 U); the forms ending in 16 take u and multiply
// floor(u / 2^(X - E0)) by q, X = 32 (U - 1) - 16 + 32 U.
TYPED_TEST(fermat_product, matches_gmp)
{
  constexpr int U = param_words_v<TypeParam, 0>, W = param_words_v<TypeParam, 2>;
  constexpr int J = TypeParam::J;
  edge_random rng(100 + U * 8 + J);
  for (int round = 0; round < 2000; ++round) {
    const unsigned long long k = round < 64 ? edge_k[round % 8] : k_in_range(rng, 1, ~0ull);
    const unsigned n = pick_exponent<W, J>(rng, k);
    const big q = fermat_q_big(k, n);
    if (mpz_sizeinbase(q, 2) > 32 * W) continue;  // k too wide for this q width
    const wide_int<U> x = random_wide<U>(rng);
    wide_int<U> res;
    TypeParam::function(&res, x, to_wide<W>(q));

    big factor = to_big(x), expected;
    if (TypeParam::from_u) {
      const int e0 = U <= 4 ? 128 : 256;
      mpz_fdiv_q_2exp(factor, factor, 32 * (U - 1) - 16 + 32 * U - e0);
    }
    mpz_mul(expected, factor, q);
    ASSERT_EQ(to_big(res).hex(), to_big(to_wide<U>(expected)).hex())
        << "x = " << to_big(x).hex() << ", k = " << k << ", n = " << n;
  }
}

// --- the verdict -------------------------------------------------------------

// The verdict is a lane mask, all ones exactly for a = 1 and a = q - 1, on
// the plain word and in every lane of the lane word at once. n = 64 (J = 2,
// r = 0): q - 1 has words 0 and 1 zero and k in words 2, 3; n = 5 (J = 0):
// q - 1 differs from q in word 0 only, by the 1.
TEST(fermat_verdict, accepts_exactly_one_and_q_minus_one)
{
  const unsigned long long k = 0x89abcdef01234567ull;
  const int128 q = fermat_q<4, 2>(shifted_k(unsigned(k), unsigned(k >> 32), 0));
  const int96 q3 = fermat_q<3, 0>(shifted_k(unsigned(k), unsigned(k >> 32), 5));
  const int128 q3_wide{{q3.w[0], q3.w[1], q3.w[2], 0}};
  struct verdict_case {
    int128 a, q;
    bool factor;
  };
  const verdict_case cases[word_lanes] = {
      {{{0, 0, q.w[2], q.w[3]}}, q, true},  // q - 1
      {{{0, 1, q.w[2], q.w[3]}}, q, false},
      {{{1, 0, 0, 0}}, q, true},
      {{{0, 0, 0, 0}}, q, false},
      {{{2, 0, 0, 0}}, q, false},
      {{{1, 0, 0, 1}}, q, false},
      {{{q3.w[0] - 1, q3.w[1], q3.w[2], 0}}, q3_wide, true},
      {{{q3.w[0] - 2, q3.w[1], q3.w[2], 0}}, q3_wide, false},
  };
  int128 a[word_lanes], qs[word_lanes];
  for (int i = 0; i < word_lanes; ++i) {
    EXPECT_EQ(is_fermat_factor_residue(cases[i].a, cases[i].q), cases[i].factor ? ~0u : 0u) << "case " << i;
    a[i] = cases[i].a;
    qs[i] = cases[i].q;
  }
  EXPECT_EQ(is_fermat_factor_residue(q, q), 0u);
  EXPECT_EQ(is_fermat_factor_residue(q3, q3), 0u);
  const lane_word lanes = is_fermat_factor_residue(pack_lanes(a), pack_lanes(qs));
  for (int i = 0; i < word_lanes; ++i)
    EXPECT_EQ(lanes.lane(i), cases[i].factor ? ~0u : 0u) << "lane " << i;
}

}  // namespace
