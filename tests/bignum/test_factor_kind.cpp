// Reported factors classified on the host: the number or the product of
// Fermat numbers they divide, and whether they are prime, against GMP.
#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bignum/dn.h"
#include "bignum/dn_gmp.h"
#include "bignum/factor_kind.h"

namespace {

struct kind_case {
  int fermat;
  unsigned exponent;
  const char *q;
  int divides, probable_prime;
  const char *numbers;  // the Fermat numbers named, "" for MMp
};

const kind_case KIND_CASES[] = {
    // Published prime factors of F_m, with m = n - 2 and with m far below.
    {1, 36, "1766730974551267606529", 1, 1, "F28"},
    {1, 207, "47905779865361936656012887182939964920375512098173614759150973091841", 1, 1, "F205"},
    {1, 30, "641", 1, 1, "F5"},
    {1, 30, "6700417", 1, 1, "F5"},
    {1, 40, "274177", 1, 1, "F6"},
    {1, 223, "25991531462657", 1, 1, "F25"},
    // A factor of F25 times one of F26 = 1860538800925668909 * 2^30 + 1: it
    // divides F25 * F26 and neither of them.
    {1, 30, "1997738325728700622769750017", 1, 0, "F25*F26"},
    // Products of two or three factors of different Fermat numbers.
    {1, 30, "175747457", 1, 0, "F5*F6"},                      // 641 * 274177
    {1, 30, "10483263600252484662327169", 1, 0, "F5*F6*F7"},  // times 59649589127497217
    // The two prime factors of F5 and of F6 multiplied: F5 and F6
    // themselves, true divisors but no new prime factors.
    {1, 30, "4294967297", 1, 0, "F5"},
    {1, 62, "18446744073709551617", 1, 0, "F6"},
    // A square of a factor of F5 does not divide F5.
    {1, 30, "410881", 0, 0, "F5"},
    // Divisors of no Fermat number: 2^40 + 1 = 257 * 4278190081, a factor
    // of F5 times 7, and a prime.
    {1, 40, "1099511627777", 0, 0, "F3"},
    {1, 30, "4487", 0, 0, "F5"},
    {1, 30, "1000003", 0, 1, ""},
    // MM31: its published factors, the product of the two below 2^64, and
    // a number next to a factor.
    {0, 31, "242557615644693265201", 1, 1, ""},
    {0, 31, "295257526626031", 1, 1, ""},
    {0, 31, "25703558137833118177883163412487", 1, 0, ""},
    {0, 31, "242557615644693265203", 0, 0, ""},
    // Strong pseudoprimes to the bases 2 .. 23 and 2 .. 37.
    {0, 31, "3825123056546413051", 0, 0, ""},
    {0, 31, "318665857834031151167461", 0, 0, ""},
};

factor_kind_t classify_text(int fermat, unsigned exponent, const char *text)
{
  mpz_t q;
  mpz_init_set_str(q, text, 10);
  unsigned number[DN_WORDS];
  mpz_to_dn(number, q, 8);
  mpz_clear(q);
  return classify_factor(fermat, exponent, number);
}

std::string named(const factor_kind_t &kind)
{
  char text[200];
  format_fermat_numbers(&kind, text, sizeof(text));
  return text;
}

TEST(classify_factor, TableOfFactors)
{
  for (const kind_case &c : KIND_CASES) {
    SCOPED_TRACE(c.q);
    const factor_kind_t kind = classify_text(c.fermat, c.exponent, c.q);
    EXPECT_EQ(kind.divides, c.divides);
    EXPECT_EQ(kind.probable_prime, c.probable_prime);
    EXPECT_EQ(named(kind), c.numbers);
    if (!c.fermat) {
      EXPECT_EQ(kind.fermat_count, 0);
    }
  }
}

TEST(classify_factor, NothingBelowThreeOrEvenOrTooWide)
{
  for (const char *q : {"0", "1", "2", "1766730974551267606530"}) {
    const factor_kind_t kind = classify_text(1, 36, q);
    EXPECT_EQ(kind.divides, 0) << q;
    EXPECT_EQ(kind.fermat_count, 0) << q;
  }
  unsigned wide[DN_WORDS] = {9};
  wide[1] = 3;
  wide[9] = 1;
  EXPECT_EQ(classify_factor(0, 31, wide).divides, 0);
  // Zero words on top of a short number are no width.
  unsigned padded[DN_WORDS] = {12, 641};
  const factor_kind_t kind = classify_factor(1, 30, padded);
  EXPECT_EQ(kind.divides, 1);
  EXPECT_EQ(named(kind), "F5");
}

// Prime factors of F_5 .. F_26.
const struct {
  int m;
  const char *p;
} FERMAT_FACTORS[] = {
    {5, "641"},
    {5, "6700417"},
    {6, "274177"},
    {6, "67280421310721"},
    {7, "59649589127497217"},
    {7, "5704689200685129054721"},
    {8, "1238926361552897"},
    {9, "2424833"},
    {10, "45592577"},
    {10, "6487031809"},
    {11, "319489"},
    {11, "974849"},
    {12, "114689"},
    {12, "26017793"},
    {12, "63766529"},
    {12, "190274191361"},
    {12, "1256132134125569"},
    {18, "13631489"},
    {19, "70525124609"},
    {19, "646730219521"},
    {23, "167772161"},
    {25, "25991531462657"},
    {25, "204393464266227713"},
    {25, "2170072644496392193"},
    {26, "76861124116481"},
};

// What GMP says of q: the F_m (m <= top) sharing a factor with it, whether
// q divides their product, and whether it is prime.
void gmp_kind(const mpz_t q, unsigned top, std::vector<int> *numbers, int *divides, int *prime)
{
  mpz_t power, fermat, common, product, exponent;
  mpz_inits(power, fermat, common, product, exponent, nullptr);
  mpz_set_ui(product, 1);
  numbers->clear();
  for (unsigned m = 0; m <= top; ++m) {
    mpz_ui_pow_ui(exponent, 2, m);
    mpz_set_ui(power, 2);
    mpz_powm(power, power, exponent, q);
    mpz_add_ui(fermat, power, 1);
    mpz_gcd(common, fermat, q);
    if (mpz_cmp_ui(common, 1) == 0) continue;
    numbers->push_back(static_cast<int>(m));
    mpz_mul(product, product, fermat);
    mpz_mod(product, product, q);
  }
  *divides = !numbers->empty() && mpz_sgn(product) == 0;
  *prime = mpz_probab_prime_p(q, 40) != 0;
  mpz_clears(power, fermat, common, product, exponent, nullptr);
}

// Random products of one to three of these factors (squares included),
// sometimes times a prime that divides no Fermat number, for n from the
// smallest that reaches their m up to 223.
TEST(classify_factor, ProductsOfFermatFactorsMatchGmp)
{
  std::mt19937 random(2027);
  const size_t count = sizeof(FERMAT_FACTORS) / sizeof(FERMAT_FACTORS[0]);
  mpz_t q, factor;
  mpz_inits(q, factor, nullptr);
  for (int round = 0; round < 400; ++round) {
    mpz_set_ui(q, 1);
    int highest = 0;
    for (int parts = 1 + static_cast<int>(random() % 3); parts > 0; --parts) {
      const auto &f = FERMAT_FACTORS[random() % count];
      mpz_set_str(factor, f.p, 10);
      mpz_mul(q, q, factor);
      highest = std::max(highest, f.m);
    }
    if (round % 5 == 0) mpz_mul_ui(q, q, 1000003);
    const unsigned n = static_cast<unsigned>(highest + 2) + random() % (222 - highest);
    std::vector<int> numbers;
    int divides, prime;
    gmp_kind(q, n - 2, &numbers, &divides, &prime);

    unsigned number[DN_WORDS];
    mpz_to_dn(number, q, 8);
    const factor_kind_t kind = classify_factor(1, n, number);
    SCOPED_TRACE(mpz_text(q) + " n " + std::to_string(n));
    EXPECT_EQ(kind.divides, divides);
    EXPECT_EQ(kind.probable_prime, prime);
    EXPECT_EQ(std::vector<int>(kind.fermat_m, kind.fermat_m + kind.fermat_count), numbers);
  }
  mpz_clears(q, factor, nullptr);
}

// Random odd numbers of one to eight words, primes among them, and
// products of two primes.
TEST(classify_factor, PrimalityMatchesGmp)
{
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 4620);
  mpz_t q, other;
  mpz_inits(q, other, nullptr);
  int primes = 0;
  for (int round = 0; round < 1500; ++round) {
    const unsigned bits = 2 + static_cast<unsigned>(round) % 255;
    mpz_urandomb(q, state, bits);
    if (round % 3 == 1) mpz_nextprime(q, q);
    if (round % 3 == 2) {
      mpz_nextprime(q, q);
      mpz_urandomb(other, state, 256 - bits);
      mpz_nextprime(other, other);
      mpz_mul(q, q, other);
    }
    mpz_setbit(q, 0);
    if (mpz_sizeinbase(q, 2) > 256 || mpz_cmp_ui(q, 3) < 0) continue;
    unsigned number[DN_WORDS];
    mpz_to_dn(number, q, 8);
    const int prime = mpz_probab_prime_p(q, 40) != 0;
    primes += prime;
    EXPECT_EQ(classify_factor(0, 31, number).probable_prime, prime) << mpz_text(q);
  }
  EXPECT_GT(primes, 400);
  mpz_clears(q, other, nullptr);
  gmp_randclear(state);
}

}  // namespace
