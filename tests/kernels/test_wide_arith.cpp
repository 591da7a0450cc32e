// The integer families of the wide arithmetic against GMP: comparison,
// subtraction, low products, squares, upper-half products and
// multiply-subtract, each on random operands biased to the edges, through
// the named members and, eight operand sets per call, the lane word.
#include <gtest/gtest.h>

#include <tuple>

#include "kernels/barrett_model.h"
#include "kernels/gmp_words.h"
#include "kernels/lanes.h"
#include "kernels/members.h"
#include "kernels/wide_arith.h"

namespace {

// Operand sets per check. It must stay above 1, since the upper-half test plants its all-ones and
// its one operand by draw number: 0, 1000 and 2000 for the first, 1, 1001 and 2001 for the second.
constexpr int rounds = 3000;

// A random value of N words, often with edge words or a short length.
template <int N>
wide_int<N> random_wide(edge_random &rng)
{
  // One draw in four goes through a single big value of at most 32 N bits. The others fill the
  // words one by one, so an edge word can sit beside any other word and carries get long runs to
  // travel.
  wide_int<N> x;
  if (rng.below(4) == 0) return to_wide<N>(rng.of_bits(32 * N));
  for (int i = 0; i < N; ++i) x.w[i] = rng.word();
  return x;
}

// --- comparison ---------------------------------------------------------

RUZO_MEMBER(cmp_ge_96);
// Each line yields a type called after the function with _member appended. A new width needs its
// line here and its entry in the type list below; with the line alone it compiles but is not run.
RUZO_MEMBER(cmp_ge_128);
RUZO_MEMBER(cmp_ge_160);
RUZO_MEMBER(cmp_ge_192);
RUZO_MEMBER(cmp_ge_224);
RUZO_MEMBER(cmp_ge_256);

// Empty on purpose: the typed suite needs a class template to instantiate, while operands and
// generator live inside the test body.
template <typename Member>
class compare : public ::testing::Test {
};
using compare_members = ::testing::Types<cmp_ge_96_member, cmp_ge_128_member, cmp_ge_160_member,
                                         cmp_ge_192_member, cmp_ge_224_member, cmp_ge_256_member>;
// The third argument names each instance after its member, so a failure shows the function instead
// of a bare index.
TYPED_TEST_SUITE(compare, compare_members, member_names);

// Pairs that share their upper words are common, so the low words decide
// often, and equal pairs occur.
TYPED_TEST(compare, matches_gmp)
{
  // The comparison returns its result, so parameter 0 is already an operand. The families below
  // write through a pointer in parameter 0 and take their first operand's width from parameter 1.
  constexpr int N = param_words_v<TypeParam, 0>;
  using lanes = wide_int<N, lane_word>;
  // A fixed seed, a different one in each test, keeps a failure repeatable.
  edge_random rng(1);
  // The arguments here and in the later tests: how many operand sets, the maker of one set, the
  // call on plain words, the call on lane words, and the check of one plain result against the
  // operands it came from.
  check_plain_and_lanes(
      rounds,
      [&] {
        const wide_int<N> a = random_wide<N>(rng);
        // Independent values nearly always differ in the top word, which would leave the lower
        // words untested. So half the pairs start as copies.
        wide_int<N> b = rng.below(2) == 0 ? a : random_wide<N>(rng);
        // Half of the pairs then get one fresh word. A quarter of all pairs thus stay exact
        // copies, and another quarter differ in one word at most: for N = 3 and word 0 replaced,
        // words 2 and 1 tie and the lowest word decides.
        if (rng.below(2) == 0) b.w[rng.below(N)] = rng.word();
        return std::make_tuple(a, b);
      },
      TypeParam::function, [](const lanes &a, const lanes &b) { return cmp_ge(a, b); },
      [](bool r, const wide_int<N> &a, const wide_int<N> &b) {
        // mpz_cmp promises only the sign of its result, so it is compared with 0, never with 1 or
        // -1. Equal operands must give true.
        ASSERT_EQ(r, mpz_cmp(to_big(a), to_big(b)) >= 0) << to_big(a).hex() << " >= " << to_big(b).hex();
      });
}

// --- subtraction ----------------------------------------------------------

RUZO_MEMBER(sub_96);
RUZO_MEMBER(sub_128);
RUZO_MEMBER(sub_160);
RUZO_MEMBER(sub_192);
RUZO_MEMBER(sub_224);
RUZO_MEMBER(sub_256);

template <typename Member>
class subtraction : public ::testing::Test {
};
using sub_members = ::testing::Types<sub_96_member, sub_128_member, sub_160_member, sub_192_member,
                                     sub_224_member, sub_256_member>;
TYPED_TEST_SUITE(subtraction, sub_members, member_names);

// Larger from smaller wraps modulo 2^N.
TYPED_TEST(subtraction, matches_gmp_modulo_width)
{
  // Parameter 0 is the result pointer; the width comes from the first operand, and the result and
  // both operands share it.
  constexpr int N = param_words_v<TypeParam, 1>;
  using lanes = wide_int<N, lane_word>;
  edge_random rng(2);
  check_plain_and_lanes(
      rounds, [&] { return std::make_tuple(random_wide<N>(rng), random_wide<N>(rng)); },
      [](const wide_int<N> &a, const wide_int<N> &b) {
        wide_int<N> r;
        // The member is called under its own name, while the lane call below goes through the
        // overloaded sub, which picks the width from its argument types.
        TypeParam::function(&r, a, b);
        return r;
      },
      [](const lanes &a, const lanes &b) {
        lanes r;
        sub(&r, a, b);
        return r;
      },
      [](const wide_int<N> &r, const wide_int<N> &a, const wide_int<N> &b) {
        // The GMP difference is negative when b exceeds a, and to_wide has to bring it into 0 to
        // 2^(32N) - 1 before the comparison. For N = 3, 1 - 2 becomes three words of 0xffffffff.
        big expected;
        mpz_sub(expected, to_big(a), to_big(b));
        ASSERT_EQ(to_big(r).hex(), to_big(to_wide<N>(expected)).hex())
            << to_big(a).hex() << " - " << to_big(b).hex();
      });
}

// --- low products -----------------------------------------------------------

RUZO_MEMBER(mul_96);
RUZO_MEMBER(mul_128);
RUZO_MEMBER(mul_160);
RUZO_MEMBER(mul_192);
RUZO_MEMBER(mul_224);
RUZO_MEMBER(mul_256);
// From here on the operands may differ in width, which is why the test reads N and M from separate
// parameters.
RUZO_MEMBER(mul_128_96);
RUZO_MEMBER(mul_160_128);
RUZO_MEMBER(mul_192_160);
RUZO_MEMBER(mul_224_192);
RUZO_MEMBER(mul_256_224);

template <typename Member>
class low_product : public ::testing::Test {
};
using mul_members = ::testing::Types<mul_96_member, mul_128_member, mul_160_member, mul_192_member,
                                     mul_224_member, mul_256_member, mul_128_96_member, mul_160_128_member,
                                     mul_192_160_member, mul_224_192_member, mul_256_224_member>;
TYPED_TEST_SUITE(low_product, mul_members, member_names);

TYPED_TEST(low_product, matches_gmp_modulo_width)
{
  // The result has the width N of the first operand; M belongs to the second operand alone and
  // does not widen the result.
  constexpr int N = param_words_v<TypeParam, 1>, M = param_words_v<TypeParam, 2>;
  edge_random rng(3);
  check_plain_and_lanes(
      rounds, [&] { return std::make_tuple(random_wide<N>(rng), random_wide<M>(rng)); },
      [](const wide_int<N> &a, const wide_int<M> &b) {
        wide_int<N> r;
        TypeParam::function(&r, a, b);
        return r;
      },
      [](const wide_int<N, lane_word> &a, const wide_int<M, lane_word> &b) {
        wide_int<N, lane_word> r;
        mul_low(&r, a, b);
        return r;
      },
      [](const wide_int<N> &r, const wide_int<N> &a, const wide_int<M> &b) {
        big expected;
        // The exact product has up to N + M words and only its low N are compared. With N = M = 3
        // and both operands 2^96 - 1 the expected value is 1, as (-1) * (-1) is 1 modulo 2^96.
        mpz_mul(expected, to_big(a), to_big(b));
        ASSERT_EQ(to_big(r).hex(), to_big(to_wide<N>(expected)).hex())
            << to_big(a).hex() << " * " << to_big(b).hex();
      });
}

// --- squares --------------------------------------------------------------------

// A square member and the words of its value (2N, or 2N - 1 when truncated;
// square_96_160 returns its 160 bits in an int192).
#define RUZO_SQUARE_MEMBER(fn, words)         \
  struct fn##_member {                        \
    static constexpr auto function = &fn;     \
    static constexpr int kept_words = words;  \
    static const char *name() { return #fn; } \
  }
// kept_words is written out by hand because the result type alone does not tell how many of its
// words carry the square.
RUZO_SQUARE_MEMBER(square_96_192, 6);
RUZO_SQUARE_MEMBER(square_96_160, 5);
RUZO_SQUARE_MEMBER(square_128_256, 8);
RUZO_SQUARE_MEMBER(square_128_224, 7);
RUZO_SQUARE_MEMBER(square_160_320, 10);
RUZO_SQUARE_MEMBER(square_160_288, 9);
RUZO_SQUARE_MEMBER(square_192_384, 12);
RUZO_SQUARE_MEMBER(square_192_352, 11);
// These two have the same operand width and kept words as the pair above, so they are held to the
// same values.
RUZO_SQUARE_MEMBER(old_straightforward_square_192_384, 12);
RUZO_SQUARE_MEMBER(old_straightforward_square_192_352, 11);
RUZO_SQUARE_MEMBER(square_224_448, 14);
RUZO_SQUARE_MEMBER(square_224_416, 13);
RUZO_SQUARE_MEMBER(square_256_512, 16);
RUZO_SQUARE_MEMBER(square_256_480, 15);

template <typename Member>
class squares : public ::testing::Test {
};
using square_members =
    ::testing::Types<square_96_192_member, square_96_160_member, square_128_256_member, square_128_224_member,
                     square_160_320_member, square_160_288_member, square_192_384_member,
                     square_192_352_member, old_straightforward_square_192_384_member,
                     old_straightforward_square_192_352_member, square_224_448_member, square_224_416_member,
                     square_256_512_member, square_256_480_member>;
TYPED_TEST_SUITE(squares, square_members, member_names);

// Full squares are exact; truncated ones are a^2 without the top word, which
// is exact below 2^(N - 16). Both methods give the same words, on lane words
// too.
TYPED_TEST(squares, match_gmp_and_each_other)
{
  // N is the operand's width and R the width of the object the member writes, taken from the
  // result pointer.
  constexpr int N = param_words_v<TypeParam, 1>, R = param_words_v<TypeParam, 0>;
  // K may be smaller than R but not larger: the member's result is checked for zeros from word K
  // up and then cut to K words.
  constexpr int K = TypeParam::kept_words;
  using lanes = wide_int<N, lane_word>;
  edge_random rng(4);
  int round = 0;
  // Both checks below share this maker and, through the references, its generator and counter, so
  // the second check goes on with fresh operands instead of repeating the first ones.
  const auto draw = [&] {
    wide_int<N> a = random_wide<N>(rng);
    // For truncated squares every second operand is held to 32N - 16 bits, so that the dropped top
    // word is 0 and the result is the true square. With N = 3, a < 2^80 gives a^2 < 2^160, which
    // fits the 5 kept words. For full squares the first condition fails and the counter does not
    // move.
    if (K < 2 * N && round++ % 2 == 0) a = to_wide<N>(rng.of_bits(32 * N - 16));
    return std::make_tuple(a);
  };
  const auto check = [](const wide_int<K> &r, const wide_int<N> &a) {
    big expected;
    mpz_mul(expected, to_big(a), to_big(a));
    // Drops what lies above the kept words. For a full square K is 2N and a^2 is below 2^(64N), so
    // this changes nothing.
    mpz_fdiv_r_2exp(expected, expected, 32 * K);
    ASSERT_EQ(to_big(r).hex(), expected.hex()) << to_big(a).hex() << "^2";
  };
  const auto member = [](const wide_int<N> &a) {
    wide_int<R> r;
    TypeParam::function(&r, a);
    // Words from K up must be written as 0, not left as they were; when K equals R the loop is
    // empty. EXPECT is needed because this lambda returns a value, and ASSERT compiles only in
    // functions returning void.
    for (int i = K; i < R; ++i) EXPECT_EQ(r.w[i], 0u) << "word " << i << " of " << to_big(a).hex() << "^2";
    // Cut to K words so that the member and the lane call hand the same type to the shared check.
    return resize<K>(r);
  };
  check_plain_and_lanes(
      rounds, draw, member,
      [](const lanes &a) {
        wide_int<K, lane_word> r;
        square(&r, a);
        return r;
      },
      check);
  // The other method of each width against the member, plain and in lanes.
  constexpr square_method other = square_method_for<N>::value == square_double_operand
                                      ? square_double_cross_products
                                      : square_double_operand;
  // A quarter of the rounds, 750 sets, for the method that the width does not use by default. It
  // writes K words directly, so there is nothing above them to test or cut.
  check_plain_and_lanes(
      rounds / 4, draw,
      [](const wide_int<N> &a) {
        wide_int<K> r;
        square<other>(&r, a);
        return r;
      },
      [](const lanes &a) {
        wide_int<K, lane_word> r;
        square<other>(&r, a);
        return r;
      },
      [&](const wide_int<K> &r, const wide_int<N> &a) {
        // Computes the member's square again for the same operand. Comparing the two methods first
        // makes a disagreement between them show up as such, before the comparison with GMP.
        ASSERT_TRUE(same_value(r, member(a))) << to_big(a).hex() << "^2";
        check(r, a);
      });
}

// --- upper-half products without low words ---------------------------------------

RUZO_MEMBER(mul_96_192_no_low3);
RUZO_MEMBER(mul_128_256_no_low4);
RUZO_MEMBER(mul_160_320_no_low5);
RUZO_MEMBER(mul_192_384_no_low6);
RUZO_MEMBER(mul_224_448_no_low7);
RUZO_MEMBER(mul_256_512_no_low8);

template <typename Member>
class upper_half : public ::testing::Test {
};
using no_low_members =
    ::testing::Types<mul_96_192_no_low3_member, mul_128_256_no_low4_member, mul_160_320_no_low5_member,
                     mul_192_384_no_low6_member, mul_224_448_no_low7_member, mul_256_512_no_low8_member>;
TYPED_TEST_SUITE(upper_half, no_low_members, member_names);

// Exactly the kept partial products, never above the true upper half and at
// most 2K - 1 below it; all-ones operands drop the most.
TYPED_TEST(upper_half, keeps_the_partial_products_that_reach_the_upper_half)
{
  // Operands and result all have K words: the result stands for words K to 2K - 1 of the product.
  constexpr int K = param_words_v<TypeParam, 1>;
  using lanes = wide_int<K, lane_word>;
  edge_random rng(5);
  // The largest shortfall seen over all plain and lane results. The final expectation needs it, so
  // the check lambda captures by reference.
  unsigned long worst = 0;
  int round = 0;
  check_plain_and_lanes(
      rounds,
      [&] {
        wide_int<K> a = random_wide<K>(rng), b = random_wide<K>(rng);
        // All-ones operands make every partial product as large as it can be, so the carries lost
        // with the dropped ones are largest. Random operands alone might not come near the bound.
        if (round % 1000 == 0)
          for (int i = 0; i < K; ++i) a.w[i] = b.w[i] = 0xffffffffu;
        // With a = 1 the product is b, which stays below 2^(32K), so the true upper half is 0.
        if (round % 1000 == 1) a = to_wide<K>(big(1));
        ++round;
        return std::make_tuple(a, b);
      },
      [](const wide_int<K> &a, const wide_int<K> &b) {
        wide_int<K> r;
        TypeParam::function(&r, a, b);
        return r;
      },
      [](const lanes &a, const lanes &b) {
        lanes r;
        mul_no_low(&r, a, b);
        return r;
      },
      [&](const wide_int<K> &r, const wide_int<K> &a, const wide_int<K> &b) {
        const big result = to_big(r);
        // The exact comparison: the result has to equal the model's sum of kept products, not
        // merely lie within the error bound checked next.
        ASSERT_EQ(result.hex(), kept_partial_products(a, b).hex())
            << to_big(a).hex() << " * " << to_big(b).hex();
        big upper, shortfall;
        mpz_mul(upper, to_big(a), to_big(b));
        mpz_fdiv_q_2exp(upper, upper, 32 * K);
        // Shortfall is the true upper half, rounded down, minus the result. Leaving out products
        // can only lower the sum, so it must not be negative, and it may reach 2K - 1 at most: 5
        // for K = 3.
        mpz_sub(shortfall, upper, result);
        ASSERT_GE(mpz_sgn(shortfall), 0);
        ASSERT_LE(mpz_cmp_ui(shortfall, 2 * K - 1), 0) << to_big(a).hex() << " * " << to_big(b).hex();
        // Holds for the planted ones and for a random 1 alike.
        if (mpz_cmp_ui(to_big(a), 1) == 0) {
          ASSERT_EQ(mpz_sgn(result), 0);
        }
        // Reached only after the bound has held, so the value is small and fits an unsigned long.
        worst = std::max(worst, mpz_get_ui(shortfall));
      });
  // Without this the bound could pass on operands that hardly lose anything. For K = 3 some
  // operand pair must fall short by 2 or more.
  EXPECT_GE(worst, (unsigned long)K - 1);  // the edge operands reach the large shortfalls
}

// --- multiply-subtract --------------------------------------------------------------

RUZO_MEMBER_AS(mulsub_96, mulsub_96<6>);
// The member is a template instance, and text such as mulsub_128<8> cannot be pasted into a type
// name, so the name is given apart from the function.
RUZO_MEMBER_AS(mulsub_128, mulsub_128<8>);
RUZO_MEMBER_AS(mulsub_160, mulsub_160<10>);
RUZO_MEMBER(mulsub_128_224);
RUZO_MEMBER(mulsub_160_288);
RUZO_MEMBER_AS(mulsub_160_128, mulsub_160_128<9>);
RUZO_MEMBER_AS(mulsub_192_160, mulsub_192_160<11>);

template <typename Member>
class multiply_subtract : public ::testing::Test {
};
using mulsub_members =
    ::testing::Types<mulsub_96_member, mulsub_128_member, mulsub_160_member, mulsub_128_224_member,
                     mulsub_160_288_member, mulsub_160_128_member, mulsub_192_160_member>;
TYPED_TEST_SUITE(multiply_subtract, mulsub_members, member_names);

// res = sq - q f mod 2^(32U) from the negated modulus of f's own width; the
// initial form is the same with a zero square.
TYPED_TEST(multiply_subtract, matches_gmp_modulo_width)
{
  // The parameters are result, sq, q and negated modulus. Parameter 2 is not read because q has
  // the result's width U, while sq and the modulus have widths of their own.
  constexpr int U = param_words_v<TypeParam, 0>, SW = param_words_v<TypeParam, 1>,
                FW = param_words_v<TypeParam, 3>;
  edge_random rng(6);
  const auto draw = [&] {
    wide_int<FW> f = random_wide<FW>(rng);
    // An odd f is never 0, so its negation 2^(32 FW) - f always fits in FW words.
    f.w[0] |= 1;
    return std::make_tuple(random_wide<SW>(rng), random_wide<U>(rng), f);
  };
  check_plain_and_lanes(
      rounds, draw,
      [](const wide_int<SW> &sq, const wide_int<U> &q, const wide_int<FW> &f) {
        wide_int<FW> nf;
        // With nf = 2^(32 FW) - f, sq + q nf exceeds sq - q f by q 2^(32 FW). That excess vanishes
        // modulo 2^(32U) when FW is at least U. For U = 5 and FW = 4 it does not: the member has
        // to take q 2^128 off again.
        negate(&nf, f);
        wide_int<U> r;
        TypeParam::function(&r, sq, q, nf);
        return r;
      },
      [](const wide_int<SW, lane_word> &sq, const wide_int<U, lane_word> &q,
         const wide_int<FW, lane_word> &f) {
        wide_int<FW, lane_word> nf;
        negate(&nf, f);
        wide_int<U, lane_word> r;
        mulsub(&r, sq, q, nf);
        return r;
      },
      [](const wide_int<U> &r, const wide_int<SW> &sq, const wide_int<U> &q, const wide_int<FW> &f) {
        big expected;
        mpz_mul(expected, to_big(q), to_big(f));
        // GMP allows the output to be an input too. The difference may be negative, and sq need
        // not have U words; to_wide then keeps the low U words.
        mpz_sub(expected, to_big(sq), expected);
        ASSERT_EQ(to_big(r).hex(), to_big(to_wide<U>(expected)).hex())
            << to_big(sq).hex() << " - " << to_big(q).hex() << " * " << to_big(f).hex();
      });

  // The initial form takes a 5-word q and a 4-word negated modulus. if constexpr discards the
  // branch for the other widths, where the call would not compile.
  if constexpr (U == 5 && FW == 4) {
    // Uses the same maker, so sq is still drawn and handed over; the unnamed first parameters only
    // keep the signatures in step with the tuple.
    check_plain_and_lanes(
        rounds, draw,
        [](const wide_int<SW> &, const wide_int<U> &q, const wide_int<FW> &f) {
          wide_int<FW> nf;
          negate(&nf, f);
          wide_int<U> r;
          mulsub_160_128_initial(&r, q, nf);
          return r;
        },
        [](const wide_int<SW, lane_word> &, const wide_int<U, lane_word> &q,
           const wide_int<FW, lane_word> &f) {
          wide_int<FW, lane_word> nf;
          negate(&nf, f);
          wide_int<U, lane_word> r;
          mulsub_initial(&r, q, nf);
          return r;
        },
        [](const wide_int<U> &r, const wide_int<SW> &, const wide_int<U> &q, const wide_int<FW> &f) {
          big expected;
          mpz_mul(expected, to_big(q), to_big(f));
          // Stands for 0 - q f. With q = 1 and f = 1 the five expected words are all 0xffffffff.
          mpz_neg(expected, expected);
          ASSERT_EQ(to_big(r).hex(), to_big(to_wide<U>(expected)).hex())
              << "-" << to_big(q).hex() << " * " << to_big(f).hex();
        });
  }
}

}  // namespace
