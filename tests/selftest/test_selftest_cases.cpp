// The self-test's table against GMP: every published factor divides the
// number it is listed for, every line runs the k range and kernel its case
// stands for, and the host's candidates are GMP's.
#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bignum/dn.h"
#include "kernels/kernel_table.h"
#include "run/k_range.h"
#include "run/mystuff.h"
#include "gpu/runtime.h"
#include "selftest/host_candidate.h"
#include "selftest/sieve_check.h"
#include "selftest/selftest_cases.h"
#include "workqueue/valid_assignment.h"
#include "workqueue/worktodo_line.h"

namespace {

// Holds the self-test table and the host's sieve helpers to plain GMP arithmetic. The function
// here builds q from k with big integers alone and is the yardstick for the tests below: published
// factors must equal it and divide their number, decoded table lines must have both ends of their
// k range in the right bit level, and host_candidate must produce the same words. The last test
// fills a small device bit array by hand and uses the same q to judge which candidate the sieve
// check ought to report.
void gmp_candidate(mpz_t q, int fermat, unsigned exponent, unsigned long long k)
{
  // Imports k as one 8-byte word, so all 64 bits arrive even where unsigned long has 32; the tests
  // go up to k = 2^64 - 1.
  mpz_import(q, 1, -1, sizeof(k), 0, 0, &k);
  if (fermat) {
    mpz_mul_2exp(q, q, exponent);
  } else {
    mpz_t m;
    mpz_init(m);
    mpz_ui_pow_ui(m, 2, exponent);
    mpz_sub_ui(m, m, 1);
    mpz_mul(q, q, m);
    mpz_mul_2exp(q, q, 1);
    mpz_clear(m);
  }
  mpz_add_ui(q, q, 1);
}

// 2^(2^e) mod q.
void tower(mpz_t r, unsigned e, const mpz_t q)
{
  mpz_t exponent, two;
  mpz_inits(exponent, two, nullptr);
  mpz_ui_pow_ui(exponent, 2, e);
  mpz_set_ui(two, 2);
  mpz_powm(r, two, exponent, q);
  mpz_clears(exponent, two, nullptr);
}

TEST(PublishedFactors, EachIsAPrimeFactorOfTheNumberNamed)
{
  // A minimum count keeps an empty table from passing the loop without a single check.
  ASSERT_GE(published_factor_count, 8);
  mpz_t q, listed, r;
  mpz_inits(q, listed, r, nullptr);
  for (int i = 0; i < published_factor_count; ++i) {
    const published_factor_t &f = published_factors[i];
    gmp_candidate(q, f.fermat, f.exponent, f.k);
    ASSERT_EQ(mpz_set_str(listed, f.q, 10), 0) << f.q;
    EXPECT_EQ(mpz_cmp(q, listed), 0) << f.number << " k " << f.k;
    EXPECT_NE(mpz_probab_prime_p(q, 30), 0) << f.q;
    if (f.fermat) {
      // q divides F_m = 2^(2^m) + 1: 2^(2^m) = -1 mod q.
      const unsigned m = static_cast<unsigned>(std::stoul(f.number + 1));
      EXPECT_EQ(f.number[0], 'F');
      // A factor k 2^n + 1 of F_m has n >= m + 2: 641 = 5 * 2^7 + 1 divides F5, and 7 = 5 + 2.
      EXPECT_LE(m + 2, f.exponent);
      // An odd k makes the form unique; 641 is also 10 * 2^6 + 1.
      EXPECT_EQ(f.k % 2, 1u) << f.number;
      tower(r, m, q);
      // tower leaves r reduced below q, so -1 appears as q - 1 and adding 1 must give q itself,
      // not 0.
      mpz_add_ui(r, r, 1);
      EXPECT_EQ(mpz_cmp(r, q), 0) << f.number << " " << f.q;
    } else {
      EXPECT_EQ(std::string(f.number), "MM" + std::to_string(f.exponent));
      tower(r, f.exponent, q);
      // q divides 2^(2^p - 1) - 1 exactly when, after one more doubling, 2^(2^p) = 2 mod q, as q
      // is odd. Hence the comparison with 2 and not 1.
      EXPECT_EQ(mpz_cmp_ui(r, 2), 0) << f.q;
    }
  }
  mpz_clears(q, listed, r, nullptr);
}

struct decoded_case {
  assignment_t a;
  int fermat;
  // Range of the first bit level only, bit_min to bit_min + 1, even if the line spans more levels.
  k_range_t k;
};

// Checks with EXPECT because ASSERT needs a function returning void; a failed check is recorded
// and the caller still gets d.
decoded_case decode(const selftest_case_t &c)
{
  decoded_case d;
  size_t rest;
  EXPECT_EQ(decode_worktodo_line(c.line.c_str(), &d.a, &rest), LINE_OK) << c.line;
  d.fermat = d.a.type == ASSIGNMENT_FERMAT;
  EXPECT_EQ(valid_assignment(d.fermat, d.a.exponent, d.a.bit_min, d.a.bit_max, d.a.k_max, 0), 1) << c.line;
  d.k = effective_k_range(d.fermat, d.a.exponent, d.a.bit_min, d.a.bit_min + 1, d.a.k_min, d.a.k_max);
  const k_range_t whole =
      effective_k_range(d.fermat, d.a.exponent, d.a.bit_min, d.a.bit_max, d.a.k_min, d.a.k_max);
  EXPECT_EQ(d.k.lo, whole.lo) << c.line;
  EXPECT_EQ(d.k.hi, whole.hi) << c.line << ": the first bit level holds the line's k";
  EXPECT_EQ(select_kernel(d.fermat, d.a.exponent, d.a.bit_min + 1), c.kernel) << c.line;
  return d;
}

// 2^bit <= q(k) < 2^(bit + 1).
bool in_level(const decoded_case &d, unsigned long long k, int bit)
{
  mpz_t q;
  mpz_init(q);
  gmp_candidate(q, d.fermat, d.a.exponent, k);
  // A number in [2^bit, 2^(bit + 1)) has bit + 1 binary digits: 641 has 10, so its level is 9.
  const bool in = static_cast<int>(mpz_sizeinbase(q, 2)) == bit + 1;
  mpz_clear(q);
  return in;
}

TEST(SelftestCases, EveryKernelAtTheEdgesOfItsLevels)
{
  for (selftest_length_t length : {selftest_short, selftest_long}) {
    const std::vector<selftest_case_t> cases = selftest_cases(length);
    // A bottom and a top line for each kernel, one line per published factor, and the segments
    // line, which must come last.
    ASSERT_EQ(cases.size(), static_cast<size_t>(2 * (mersenne_kernel_count + fermat_kernel_count) +
                                                published_factor_count + 1));
    EXPECT_EQ(std::string(cases.back().what), "segments");
    for (const selftest_case_t &c : cases) {
      ASSERT_FALSE(c.line.empty()) << c.kernel->name << " " << c.what;
      const decoded_case d = decode(c);
      const int bit = d.a.bit_min;
      EXPECT_TRUE(in_level(d, d.k.lo, bit)) << c.line;
      EXPECT_TRUE(in_level(d, d.k.hi, bit)) << c.line;
      EXPECT_GE(c.classes, 0);
      if (c.factor != nullptr) {
        EXPECT_LE(d.k.lo, c.factor->k) << c.line;
        EXPECT_GE(d.k.hi, c.factor->k) << c.line;
        // Past the first segment of its class, in the segments case.
        if (std::string(c.what) == "segments") {
          // Candidates of one class lie NUM_CLASSES apart in k, so the quotient is the factor's
          // bit position within its class; at selftest_sieve_size or more it falls beyond the
          // first segment.
          EXPECT_GE((c.factor->k - d.k.lo) / NUM_CLASSES, static_cast<unsigned long long>(selftest_sieve_size));
        }
        continue;
      }
      // Enough k for every class to hold a few dozen candidates.
      EXPECT_GE(d.k.hi - d.k.lo + 1, NUM_CLASSES * (selftest_k_per_class - 1)) << c.line;
      const std::string what = c.what;
      if (what == "bottom") {
        // Within 1000 of the level's first k, and the previous level is
        // another kernel's or refused.
        const int lowest_bit = c.kernel->fermat ? static_cast<int>(d.a.exponent) : static_cast<int>(d.a.exponent) + 20;
        // The subtraction is unsigned: a k.lo below the level's first k wraps to a huge value and
        // fails too.
        EXPECT_LT(d.k.lo - calculate_k_min(d.fermat, static_cast<int>(d.a.exponent), bit), 1000u) << c.line;
        // select_kernel takes the upper bit of a level, so passing bit asks about the level below,
        // bit - 1 to bit.
        EXPECT_TRUE(bit <= lowest_bit || select_kernel(d.fermat, d.a.exponent, bit) != c.kernel ||
                    !valid_assignment(d.fermat, d.a.exponent, bit - 1, bit, 0, 0))
            << c.line;
      } else {
        ASSERT_EQ(what, "top");
        // Within 1000 of the level's last k (or the k limit), and the next
        // level is another kernel's or refused.
        const unsigned long long limit = d.fermat ? ~0ull : (1ull << 63) - 1;
        const unsigned long long last =
            std::min(calculate_k_max(d.fermat, static_cast<int>(d.a.exponent), bit + 1), limit);
        EXPECT_LT(last - d.k.hi, 1000u) << c.line;
        // With k at its limit q stays below 2^(exponent + 64), so a level ending higher counts as
        // refused without asking valid_assignment.
        const bool next_level_accepted = bit + 2 <= static_cast<int>(d.a.exponent) + 64 &&
                                         valid_assignment(d.fermat, d.a.exponent, bit + 1, bit + 2, limit, 0);
        EXPECT_TRUE(!next_level_accepted || select_kernel(d.fermat, d.a.exponent, bit + 2) != c.kernel)
            << c.line;
      }
    }
  }
}

TEST(HostCandidate, MatchesGmpAndGivesBackItsK)
{
  // The fixed seed repeats the same k in each run.
  std::mt19937_64 random(32);
  const unsigned exponents[][2] = {{0, 31}, {0, 61}, {0, 89}, {0, 107}, {0, 127},
                                   {1, 28}, {1, 32}, {1, 63}, {1, 64}, {1, 160}, {1, 223}};
  mpz_t expected, got;
  mpz_inits(expected, got, nullptr);
  for (const auto &e : exponents) {
    const int fermat = static_cast<int>(e[0]);
    for (int i = 0; i < 200; ++i) {
      // The random shift spreads k over all bit lengths; unshifted values would nearly all have
      // close to 64 bits.
      unsigned long long k = random() >> (random() % 64);
      if (!fermat) k >>= 1;
      // The shifts can leave 0, for which q would be just 1.
      if (k == 0) k = 1;
      // The first round takes the largest k of the family, where a lost carry or top bit would
      // show.
      if (i == 0) k = fermat ? ~0ull : (1ull << 63) - 1;
      unsigned q[DN_WORDS];
      host_candidate(fermat, e[1], k, q);
      gmp_candidate(expected, fermat, e[1], k);
      // q[0] is the number of words in use; the words follow from q[1], least significant first.
      mpz_import(got, q[0], -1, sizeof(unsigned), 0, 0, q + 1);
      ASSERT_EQ(mpz_cmp(expected, got), 0) << e[1] << " k " << k;
      unsigned long long back = 0;
      EXPECT_TRUE(candidate_k(fermat, e[1], q, &back)) << e[1] << " k " << k;
      EXPECT_EQ(back, k);
      // q - 2 or q + 2 is no candidate of this form.
      q[1] ^= 2;
      // Moving q by 2 leaves q - 1 no multiple of 2^n, or of 2(2^p - 1), so no k can be given
      // back.
      EXPECT_FALSE(candidate_k(fermat, e[1], q, &back)) << e[1] << " k " << k;
    }
  }
  mpz_clears(expected, got, nullptr);
}

// The host's sieve check on hand-made bit arrays: all bits kept is caught at
// the first candidate with a sieve prime, all removed at the first without.
TEST(SieveCheck, FindsKeptAndRemovedCandidatesTheSieveGotWrong)
{
  mystuff_t m;
  mystuff_init(&m);
  m.fermat = 1;
  m.exponent = 36;
  m.gpu_sieve_primes = 1000;
  // Puts k = 25709319373 at bit 40 of the 64, one bit per 4620 in k.
  const unsigned long long k_base = 25709319373ull - 4620ull * 40, bits = 64;
  ASSERT_EQ(gpu_malloc(reinterpret_cast<void **>(&m.d_bitarray), bits / 8), 0);
  const unsigned *primes = host_primes(m.gpu_sieve_primes);
  mpz_t q;
  mpz_init(q);
  for (const unsigned fill : {~0u, 0u}) {
    const unsigned words[2] = {fill, fill};
    ASSERT_EQ(gpu_copy_to_device(m.d_bitarray, words, sizeof(words)), 0);
    const sieve_mismatch_t found = check_sieved_segment(&m, k_base, bits);
    ASSERT_TRUE(found.found);
    EXPECT_EQ(found.kept, fill != 0 ? 1 : 0);
    // The first candidate of the wrong kind, with a sieve prime or without.
    for (unsigned long long k = k_base; k <= found.k; k += 4620) {
      gmp_candidate(q, 1, 36, k);
      unsigned divisor = 0;
      // Starts at index 5, prime 13: 4620 = 4 * 3 * 5 * 7 * 11, so a step in k never changes q
      // modulo the smaller primes.
      for (int i = 5; i < m.gpu_sieve_primes && divisor == 0; ++i)
        if (mpz_divisible_ui_p(q, primes[i])) divisor = primes[i];
      if (k < found.k) {
        // Before the reported k the fill must have been right: with all bits set no candidate has
        // a sieve prime, with all clear each has one.
        EXPECT_EQ(divisor != 0, fill == 0) << k;
      } else {
        EXPECT_EQ(divisor != 0, fill != 0) << k;
        if (fill != 0) {
          // The reported prime need only divide q; it may differ from the smallest divisor found
          // here. It is checked only for a wrongly kept candidate, as a wrongly removed one has
          // none.
          EXPECT_NE(mpz_divisible_ui_p(q, found.prime), 0) << k << " " << found.prime;
        }
      }
    }
  }
  mpz_clear(q);
  gpu_free(m.d_bitarray);
}

}  // namespace
