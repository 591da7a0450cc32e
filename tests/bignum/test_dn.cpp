// dn arithmetic and decimal text against GMP.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bignum/decimal.h"
#include "bignum/dn.h"
#include "bignum/dn_gmp.h"

namespace {

constexpr int rounds = 3000;
// In 32-bit words, so operands reach 512 bits.
constexpr unsigned longest = 16;

// GoogleTest builds a new fixture for each TEST_F, so every such test starts with fresh GMP
// numbers and the same random sequence. A failing round therefore comes up again on the next run.
class dn_test : public ::testing::Test {
 protected:
  void SetUp() override { mpz_inits(x, y, z, expected, nullptr); }
  void TearDown() override { mpz_clears(x, y, z, expected, nullptr); }

  // r must be normalised and equal to `expected`.
  void expect_normalised_value(const unsigned *r, const char *what, int round)
  {
    // Overwrites z, so a caller must not keep a value there across this call. A failed ASSERT
    // leaves only this helper; the calling test goes on with its next statement.
    dn_to_mpz(z, r);
    ASSERT_EQ(mpz_cmp(z, expected), 0)
        << what << " round " << round << ": " << mpz_text(x) << ", " << mpz_text(y);
    ASSERT_TRUE(r[0] == 0 || r[r[0]] != 0) << what << " round " << round << " not normalised";
  }

  dn_source source{20240601};
  mpz_t x, y, z, expected;
  // Element 0 holds the number of value words and the words follow from element 1, lowest first. r
  // is larger because it also receives products.
  unsigned a[DN_WORDS], b[DN_WORDS], r[DN_PRODUCT_WORDS];
};

TEST_F(dn_test, CompareAndSubtractMatchGmp)
{
  for (int round = 0; round < rounds; ++round) {
    source.fill(a, source.below(longest + 1));
    source.fill(b, source.below(longest + 1));
    // Random operands would seldom be equal, so every seventh round forces it to cover the equal
    // case of the comparison and a difference of zero.
    if (round % 7 == 0) std::memcpy(b, a, sizeof(a));  // equal values
    dn_to_mpz(x, a);
    dn_to_mpz(y, b);
    ASSERT_EQ(dn_greater_or_equal(a, b), mpz_cmp(x, y) >= 0 ? 1 : 0) << mpz_text(x) << " >= " << mpz_text(y);
    // The subtraction is tested only with a >= b. Arrays and GMP values are swapped together so
    // that x still stands for a and y for b.
    if (mpz_cmp(x, y) < 0) {
      std::swap(a, b);
      mpz_swap(x, y);
    }
    unsigned la = a[0];
    mpz_sub(expected, x, y);
    dn_sub(a, b, r);
    // The difference keeps the word count of a even when its top words cancel to zero, so only its
    // value is compared and not whether it is normalised.
    ASSERT_EQ(r[0], la);
    dn_to_mpz(z, r);
    ASSERT_EQ(mpz_cmp(z, expected), 0) << mpz_text(x) << " - " << mpz_text(y);
  }
}

TEST_F(dn_test, MultiplyMatchesGmp)
{
  for (int round = 0; round < rounds; ++round) {
    source.fill(a, source.below(longest + 1));
    source.fill(b, source.below(longest + 1));
    dn_to_mpz(x, a);
    dn_to_mpz(y, b);
    mpz_mul(expected, x, y);
    // The product has as many words as both operands together, counting their zero top words:
    // lengths 3 and 2 give 5 even if the value is 0.
    unsigned length = a[0] + b[0];
    dn_mul(a, b, r);
    ASSERT_EQ(r[0], length);
    dn_to_mpz(z, r);
    ASSERT_EQ(mpz_cmp(z, expected), 0) << mpz_text(x) << " * " << mpz_text(y);
  }
}

// Dividends up to the square of the longest operand, as the checks reduce
// squares of factors.
TEST_F(dn_test, RemainderMatchesGmp)
{
  for (int round = 0; round < rounds; ++round) {
    // Up to 32 words, so a must have room for at least 33 elements with the count.
    source.fill(a, source.below(2 * longest + 1));
    // fill can produce zero, and mpz_mod must not divide by it. The draw is repeated until
    // something is left after normalising strips the zero top words.
    do source.fill(b, 1 + source.below(longest));
    while ((dn_normalise(b), b[0] == 0));
    dn_to_mpz(x, a);
    dn_to_mpz(y, b);
    mpz_mod(expected, x, y);
    ASSERT_EQ(dn_mod(a, b, r), dn_ok);
    expect_normalised_value(r, "mod", round);

    // Rotates through the largest 32-bit divisor, a small one from 1 to 2000 and a random odd one;
    // the | 1u rules out a divisor of zero.
    unsigned d = round % 3 == 0 ? 0xFFFFFFFFu : round % 3 == 1 ? 1 + source.below(2000) : source.word() | 1u;
    ASSERT_EQ(dn_mod_int(a, d), mpz_fdiv_ui(x, d)) << mpz_text(x) << " mod " << d;
  }
}

// Operands of up to eight words, as the factor checks use them.
TEST_F(dn_test, GcdAndPowerMatchGmp)
{
  for (int round = 0; round < rounds / 3; ++round) {
    source.fill(a, source.below(9));
    source.fill(b, source.below(9));
    // Multiplying both operands by the same c gives the gcd something to find, as random pairs
    // tend to share only small factors. Setting the low bit of c keeps it from being zero.
    if (round % 5 == 0) {  // a common factor
      unsigned c[DN_WORDS];
      source.fill(c, 1 + source.below(3));
      c[1] |= 1;
      unsigned t[DN_PRODUCT_WORDS];
      dn_mul(a, c, t);
      dn_normalise(t);
      // A product of more than eight words is dropped and the operand stays as it was, which keeps
      // the sizes within the limit of this test. The shared factor is then not guaranteed in that
      // round.
      if (t[0] < 9) std::memcpy(a, t, sizeof(a));
      dn_mul(b, c, t);
      dn_normalise(t);
      if (t[0] < 9) std::memcpy(b, t, sizeof(b));
    }
    dn_to_mpz(x, a);
    dn_to_mpz(y, b);
    mpz_gcd(expected, x, y);
    dn_gcd(a, b, r);
    expect_normalised_value(r, "gcd", round);

    unsigned m[DN_WORDS];
    do source.fill(m, 1 + source.below(8));
    while ((dn_normalise(m), m[0] == 0));
    mpz_t modulus;
    mpz_init(modulus);
    dn_to_mpz(modulus, m);
    mpz_powm(expected, x, y, modulus);
    ASSERT_EQ(dn_pow_mod(a, b, m, r), dn_ok);
    expect_normalised_value(r, "pow_mod", round);
    // z has to be set again because the checks above wrote to it. The tower is 2^(2^n) mod m with
    // n = round % 64: n = 5 gives 2^32 mod m.
    mpz_set_ui(z, 2);
    mpz_ui_pow_ui(y, 2, round % 64);
    mpz_powm(expected, z, y, modulus);
    dn_power_of_two_tower(r, static_cast<unsigned>(round % 64), m);
    expect_normalised_value(r, "power_of_two_tower", round);
    mpz_clear(modulus);
  }
  // The first element is the word count, so these are 0 with no words and 7 in one word.
  unsigned zero[] = {0}, seven[] = {1, 7};
  dn_gcd(seven, zero, r);
  EXPECT_EQ(r[0], 1u);
  EXPECT_EQ(r[1], 7u);
  EXPECT_EQ(dn_pow_mod(seven, seven, zero, r), dn_zero_modulus);
  unsigned one[] = {1, 1};
  // Everything is 0 modulo 1, so even a power with exponent 0 must be reduced rather than returned
  // as 1.
  ASSERT_EQ(dn_pow_mod(seven, zero, one, r), dn_ok);
  EXPECT_EQ(r[0], 0u);  // 7^0 mod 1
}

// Lets the result array double as the first operand, the second, or both for the squaring. t is
// reloaded before each call because the previous one replaced its contents, and it has the product
// size because dn_mul writes the full product into it.
TEST_F(dn_test, ResultMayBeEitherOperand)
{
  for (int round = 0; round < rounds / 3; ++round) {
    source.fill(a, 1 + source.below(longest));
    source.fill(b, 1 + source.below(longest));
    b[1] |= 1;  // never zero
    dn_to_mpz(x, a);
    dn_to_mpz(y, b);

    unsigned t[DN_PRODUCT_WORDS];
    std::memcpy(t, a, sizeof(a));
    mpz_mul(expected, x, x);
    dn_mul(t, t, t);  // squaring in place
    dn_to_mpz(z, t);
    ASSERT_EQ(mpz_cmp(z, expected), 0);

    mpz_mul(expected, x, y);
    std::memcpy(t, a, sizeof(a));
    dn_mul(t, b, t);
    dn_to_mpz(z, t);
    ASSERT_EQ(mpz_cmp(z, expected), 0);
    std::memcpy(t, b, sizeof(b));
    dn_mul(a, t, t);
    dn_to_mpz(z, t);
    ASSERT_EQ(mpz_cmp(z, expected), 0);

    mpz_mod(expected, x, y);
    std::memcpy(t, a, sizeof(a));
    dn_mod(t, b, t);
    expect_normalised_value(t, "mod into the dividend", round);
    std::memcpy(t, b, sizeof(b));
    dn_mod(a, t, t);
    expect_normalised_value(t, "mod into the modulus", round);

    // Subtraction needs a minuend that is not smaller, so rounds with x < y leave it out.
    if (mpz_cmp(x, y) >= 0) {
      mpz_sub(expected, x, y);
      std::memcpy(t, a, sizeof(a));
      dn_sub(t, b, t);
      dn_to_mpz(z, t);
      ASSERT_EQ(mpz_cmp(z, expected), 0);
      std::memcpy(t, b, sizeof(b));
      dn_sub(a, t, t);
      dn_to_mpz(z, t);
      ASSERT_EQ(mpz_cmp(z, expected), 0);
    }
  }
}

TEST(dn, RemainderEdges)
{
  unsigned value[] = {3, 5, 0, 0};  // 5 with two zero words on top
  unsigned same[] = {1, 5};
  unsigned larger[] = {2, 0, 1};
  unsigned zero[] = {2, 0, 0};
  unsigned r[DN_WORDS];

  // larger is 2^32. The dividend has more words than the modulus but a smaller value, so comparing
  // the counts alone would give the wrong answer; 5 has to come back in a single word.
  ASSERT_EQ(dn_mod(value, larger, r), dn_ok);
  EXPECT_EQ(r[0], 1u);
  EXPECT_EQ(r[1], 5u);
  ASSERT_EQ(dn_mod(value, same, r), dn_ok);
  EXPECT_EQ(r[0], 0u);

  // Preset to a non-zero count, so that the check below shows dn_mod sets the result to zero even
  // when it refuses the modulus.
  r[0] = 7;
  EXPECT_EQ(dn_mod(value, zero, r), dn_zero_modulus);
  EXPECT_EQ(r[0], 0u);

  unsigned padded[] = {4, 0xFFFFFFFFu, 7, 0, 0};
  unsigned tight[] = {2, 0xFFFFFFFFu, 7};
  // Both arrays hold 7 * 2^32 + 0xFFFFFFFF; the first only has two zero words on top.
  EXPECT_EQ(dn_mod_int(padded, 1000003), dn_mod_int(tight, 1000003));
  // dn_mod_int normalises its argument in place, so the caller's count drops from 4 to 2.
  EXPECT_EQ(padded[0], 2u);
  unsigned empty[] = {0};
  EXPECT_EQ(dn_mod_int(empty, 7), 0u);

  unsigned copy[DN_WORDS];
  dn_copy(value, copy);
  EXPECT_EQ(copy[0], 1u);
  EXPECT_EQ(copy[1], 5u);
}

TEST_F(dn_test, DecimalTextMatchesGmp)
{
  char text[DECIMAL_TEXT_SIZE];
  for (int round = 0; round < rounds; ++round) {
    source.fill(a, source.below(longest + 1));
    dn_to_mpz(expected, a);
    dn_print(a, text);
    ASSERT_EQ(text, mpz_text(expected));
  }

  // Longer numbers show their low 512 bits.
  source.fill(a, 20);
  // fill may leave the top word zero. Setting it makes the number longer than 512 bits for
  // certain, so that there is something to cut off.
  a[20] = 1;
  dn_to_mpz(x, a);
  mpz_fdiv_r_2exp(expected, x, 512);
  dn_print(a, text);
  EXPECT_EQ(text, mpz_text(expected));

  unsigned zero[] = {0};
  dn_print(zero, text);
  // Both sides are C strings here, so EXPECT_EQ would compare addresses instead of characters.
  EXPECT_STREQ(text, "0");

  // 2^512 - 1 is the largest value an int512 holds and gives the longest text, 155 digits, so the
  // buffer needs at least 156 characters with the terminating NUL.
  int512 all_ones;
  for (unsigned &w : all_ones.w) w = 0xFFFFFFFFu;
  print_dez512(text, all_ones);
  mpz_set_ui(expected, 1);
  mpz_mul_2exp(expected, expected, 512);
  mpz_sub_ui(expected, expected, 1);
  EXPECT_EQ(std::strlen(text), 155u);
  EXPECT_EQ(text, mpz_text(expected));
}

}  // namespace
