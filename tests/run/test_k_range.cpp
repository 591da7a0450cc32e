// k bounds of bit levels and the class filter, against GMP.
#include <gmp.h>
#include <gtest/gtest.h>

#include "run/k_range.h"
#include "run/mystuff.h"

namespace {

const int DOUBLE_MERSENNE_EXPONENTS[] = {31, 61, 89, 107, 127};
const int FERMAT_EXPONENTS[] = {28, 29, 31, 32, 40, 63, 64, 95, 96, 127, 128, 159, 160, 191, 192, 223};

// The candidate of k: 2k(2^p - 1) + 1 or k*2^n + 1.
struct candidate_t {
  mpz_t q, mersenne, power;
  int fermat, exponent;

  candidate_t(int fermat_, int exponent_) : fermat(fermat_), exponent(exponent_)
  {
    mpz_inits(q, mersenne, power, nullptr);
    mpz_ui_pow_ui(mersenne, 2, exponent);
    mpz_sub_ui(mersenne, mersenne, 1);
  }
  ~candidate_t() { mpz_clears(q, mersenne, power, nullptr); }

  // k given as a 64-bit value plus an offset that may step past its range.
  const mpz_t &of(unsigned long long k, int offset = 0)
  {
    mpz_set_ui(q, static_cast<unsigned long>(k));
    if (offset >= 0)
      mpz_add_ui(q, q, offset);
    else
      mpz_sub_ui(q, q, -offset);
    if (fermat) {
      mpz_mul_2exp(q, q, exponent);
    } else {
      mpz_mul(q, q, mersenne);
      mpz_mul_2exp(q, q, 1);
    }
    mpz_add_ui(q, q, 1);
    return q;
  }

  bool below(unsigned long long k, int offset, int bit)
  {
    of(k, offset);
    mpz_ui_pow_ui(power, 2, bit);
    return mpz_cmp(q, power) < 0;
  }
};

// k_min(b) is the smallest k whose candidate reaches 2^b and k_max(b) the
// largest one below it, for every level a line may name.
TEST(KRange, DoubleMersenneBoundsAreExact)
{
  for (int p : DOUBLE_MERSENNE_EXPONENTS) {
    candidate_t c(0, p);
    for (int b = p + 20; b <= p + 64; ++b) {
      SCOPED_TRACE(testing::Message() << "MM" << p << " bit " << b);
      unsigned long long k_min = calculate_k_min(0, p, b);
      unsigned long long k_max = calculate_k_max(0, p, b);
      EXPECT_FALSE(c.below(k_min, 0, b));
      EXPECT_TRUE(c.below(k_min, -1, b));
      EXPECT_TRUE(c.below(k_max, 0, b));
      EXPECT_FALSE(c.below(k_max, 1, b));
    }
  }
}

TEST(KRange, FermatBoundsAreExact)
{
  for (int n : FERMAT_EXPONENTS) {
    candidate_t c(1, n);
    for (int d = 1; d <= 64; ++d) {
      int b = n + d;
      SCOPED_TRACE(testing::Message() << "n " << n << " bit " << b);
      unsigned long long k_max = calculate_k_max(1, n, b);
      EXPECT_TRUE(c.below(k_max, 0, b));
      EXPECT_FALSE(c.below(k_max, 1, b));  // for d = 64 the next k is 2^64
      if (d == 64) continue;  // 2^64 itself does not fit: no level starts there
      unsigned long long k_min = calculate_k_min(1, n, b);
      EXPECT_FALSE(c.below(k_min, 0, b));
      EXPECT_TRUE(c.below(k_min, -1, b));
    }
  }
}

TEST(KRange, WorkedValues)
{
  // MM31 at 64 to 65.
  EXPECT_EQ(calculate_k_min(0, 31, 64), (1ull << 32) + 3);
  EXPECT_EQ(calculate_k_max(0, 31, 65), (1ull << 33) + 4);
  // The largest level of a Fermat exponent ends at the largest k.
  EXPECT_EQ(calculate_k_max(1, 40, 104), ~0ull);
  EXPECT_EQ(calculate_k_min(1, 40, 64), 1ull << 24);

  k_range_t range = effective_k_range(0, 61, 96, 99, 0, 0);
  EXPECT_EQ(range.lo, calculate_k_min(0, 61, 96));
  EXPECT_EQ(range.hi, calculate_k_max(0, 61, 99));
  range = effective_k_range(0, 61, 96, 99, 1ull << 36, 1ull << 36 | 4620);
  EXPECT_EQ(range.lo, 1ull << 36);
  EXPECT_EQ(range.hi, 1ull << 36 | 4620);
  range = effective_k_range(1, 40, 64, 70, 5, 1ull << 40);
  EXPECT_EQ(range.lo, 1ull << 24);
  EXPECT_EQ(range.hi, (1ull << 30) - 1);
}

// A class is tested exactly when its candidates can be factors: q = 1 or 7
// mod 8 (double Mersenne numbers) or k odd (Fermat), and q free of 3, 5, 7
// and 11; 960 of the 4620 classes remain for every number.
TEST(KRange, ClassFilterKeepsTheClassesThatCanHoldFactors)
{
  const unsigned long long k_mins[] = {0, 1, 4619, 123456789, 1ull << 40, 9876543210987ull};
  auto check = [&](int fermat, int exponent) {
    candidate_t c(fermat, exponent);
    for (unsigned long long k_min : k_mins) {
      int tested = 0;
      for (int i = 0; i < NUM_CLASSES; ++i) {
        const mpz_t &q = c.of(k_min + i);
        bool possible = fermat ? (k_min + i) % 2 == 1 : mpz_fdiv_ui(q, 8) == 1 || mpz_fdiv_ui(q, 8) == 7;
        for (unsigned long m : {3, 5, 7, 11}) possible = possible && mpz_fdiv_ui(q, m) != 0;
        int needed = class_needed(fermat, exponent, k_min, i);
        ASSERT_EQ(needed, possible ? 1 : 0)
            << (fermat ? "n " : "MM") << exponent << " k_min " << k_min << " class " << i;
        tested += needed;
      }
      EXPECT_EQ(tested, NUM_TESTED_CLASSES) << exponent << " " << k_min;
    }
  };
  for (int p : DOUBLE_MERSENNE_EXPONENTS) check(0, p);
  for (int n : FERMAT_EXPONENTS) check(1, n);
}

}  // namespace
