// The host check of a launch's verification record, and the check of a
// reported factor, on hand-made result buffers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bignum/dn_gmp.h"
#include "bignum/result_layout.h"
#include "bignum/verify.h"
#include "driver/exit_status.h"
#include "gpu/runtime.h"
#include "run/mystuff.h"

namespace {

struct candidate_case {
  int fermat;
  unsigned exponent;
  unsigned long long k;  // the search for a q free of small primes starts here
  int words;             // of the kernel that would test it
};

// Every kernel width, both families, the smallest and largest exponents.
const candidate_case candidates[] = {
    {0, 31, 1ull << 20, 3},  {0, 61, 1ull << 40, 4},  {0, 89, 1ull << 40, 5},  {0, 107, 1ull << 50, 6},
    {0, 127, 1ull << 62, 7}, {0, 127, 1ull << 62, 8}, {1, 28, 1ull << 40, 3},  {1, 60, 1ull << 30, 3},
    {1, 150, 1ull << 40, 6}, {1, 200, 1ull << 40, 8}, {1, 223, 1ull << 30, 8},
};

class verify_test : public ::testing::Test {
 protected:
  void SetUp() override
  {
    mystuff_init(&mystuff);
    mystuff.h_RES = h_res;
    ASSERT_EQ(gpu_malloc(reinterpret_cast<void **>(&mystuff.d_RES), sizeof(h_res)), 0);
    ASSERT_EQ(gpu_memset(mystuff.d_RES, 0, sizeof(h_res)), 0);
    mpz_inits(q, residue, nullptr);
  }
  void TearDown() override
  {
    gpu_free(mystuff.d_RES);
    mpz_clears(q, residue, nullptr);
  }

  // q = the first candidate of the case from its k on with no prime factor
  // below 2000, and its residue as the kernel computes it.
  void make_candidate(const candidate_case &c)
  {
    mystuff.fermat = c.fermat;
    mystuff.exponent = c.exponent;
    words = c.words;
    for (unsigned long long k = c.k;; ++k) {
      candidate_q(q, k);
      bool free = true;
      for (unsigned d = 2; d < 2000 && free; ++d) free = mpz_divisible_ui_p(q, d) == 0;
      if (free) break;
    }
    compute_residue();
  }

  void candidate_q(mpz_t result, unsigned long long k)
  {
    mpz_set_ui(result, 0);
    mpz_import(result, 1, -1, sizeof(k), 0, 0, &k);
    if (mystuff.fermat) {
      mpz_mul_2exp(result, result, mystuff.exponent);
    } else {
      mpz_t mersenne;
      mpz_init(mersenne);
      mpz_ui_pow_ui(mersenne, 2, mystuff.exponent);
      mpz_sub_ui(mersenne, mersenne, 1);
      mpz_mul(result, result, mersenne);
      mpz_mul_2exp(result, result, 1);
      mpz_clear(mersenne);
    }
    mpz_add_ui(result, result, 1);
  }

  // 2^(2^p) mod q for MMp, 2^(2^(n-2)) mod q for Fermat factoring.
  void compute_residue()
  {
    mpz_t power, two;
    mpz_inits(power, two, nullptr);
    mpz_set_ui(two, 2);
    mpz_ui_pow_ui(power, 2, mystuff.fermat ? mystuff.exponent - 2 : mystuff.exponent);
    mpz_powm(residue, two, power, q);
    mpz_clears(power, two, nullptr);
  }

  // The record as the kernel leaves it in d_RES: W, then q and its residue.
  void put_record(unsigned w, const mpz_t record_q, const mpz_t record_residue)
  {
    const int offset = verification_record_offset(words);
    unsigned image[RESULT_BUFFER_WORDS] = {};
    unsigned number[DN_WORDS];
    image[offset] = w;
    mpz_to_dn(number, record_q, w);
    std::memcpy(image + offset + 1, number + 1, w * sizeof(unsigned));
    mpz_to_dn(number, record_residue, w);
    std::memcpy(image + offset + 1 + w, number + 1, w * sizeof(unsigned));
    ASSERT_EQ(gpu_copy_to_device(mystuff.d_RES + offset, image + offset,
                                 (RESULT_BUFFER_WORDS - offset) * sizeof(unsigned)),
              0);
  }
  void put_record() { put_record(static_cast<unsigned>(words), q, residue); }

  // What the check printed; it returned, so it passed.
  std::string check(unsigned long long count)
  {
    ::testing::internal::CaptureStdout();
    validate_exponentiation(&mystuff, count, words);
    return ::testing::internal::GetCapturedStdout();
  }

  std::string verifying_line()
  {
    return "Verifying (2^(2^" + std::to_string(mystuff.exponent) + ")) % " + mpz_text(q) + " = " +
           mpz_text(residue) + "\n";
  }

  mystuff_t mystuff;
  unsigned h_res[RESULT_BUFFER_WORDS] = {};
  mpz_t q, residue;
  int words = 0;
};

TEST_F(verify_test, CorrectRecordPassesAndShowsItselfOnlyAtVerbosity3)
{
  for (const candidate_case &c : candidates) {
    make_candidate(c);
    put_record();
    SCOPED_TRACE(mpz_text(q));
    for (int verbosity = 0; verbosity <= 2; ++verbosity) {
      mystuff.verbosity = verbosity;
      EXPECT_EQ(check(1ull << 40), "");
    }
    mystuff.verbosity = 3;
    EXPECT_EQ(check(1ull << 40), verifying_line());
  }
}

// Residues of real factors are known without any arithmetic: 2 for MMp,
// -1 for a Fermat factor tested at its own n = m + 2.
TEST_F(verify_test, RealFactorsPass)
{
  mystuff.verbosity = 0;
  mystuff.exponent = 31;
  words = 3;
  mpz_set_str(q, "242557615644693265201", 10);
  mpz_set_ui(residue, 2);
  put_record();
  EXPECT_EQ(check(1000), "");

  mystuff.fermat = 1;
  mystuff.exponent = 207;
  words = 8;
  mpz_set_str(q, "47905779865361936656012887182939964920375512098173614759150973091841", 10);
  mpz_sub_ui(residue, q, 1);
  put_record();
  EXPECT_EQ(check(1000), "");
}

TEST_F(verify_test, SmallFactorsAboveTheSieveOnlyWarn)
{
  make_candidate(candidates[2]);
  mpz_mul_ui(q, q, 257 * 263);
  compute_residue();
  put_record();
  mystuff.verbosity = 2;
  EXPECT_EQ(check(1000), "");
  mystuff.verbosity = 3;
  EXPECT_EQ(check(1000),
            verifying_line() +
                "WARNING: Factor divisible by 257.  Only occasionally should GPU sieve let small "
                "factors slip through\n"
                "WARNING: Factor divisible by 263.  Only occasionally should GPU sieve let small "
                "factors slip through\n");
}

// A launch whose recording thread tested nothing leaves W and zeros; no
// segment size makes that a failure.
TEST_F(verify_test, NoCandidateRecordIsSkippedAtEverySize)
{
  mpz_set_ui(q, 0);
  mystuff.verbosity = 3;
  for (int w = 3; w <= RESULT_WIDEST_NUMBER; ++w) {
    words = w;
    put_record(static_cast<unsigned>(w), q, q);
    for (unsigned long long count : {0ull, 1ull, 15ull, 16ull, 1ull << 32, ~0ull})
      EXPECT_EQ(check(count), "");
  }
}

TEST_F(verify_test, ZeroResidueOrUnwrittenRecordIsSkippedInSmallSegments)
{
  make_candidate(candidates[1]);
  mpz_set_ui(residue, 0);
  put_record();
  EXPECT_EQ(check(0), "");
  EXPECT_EQ(check(15), "");
  put_record(0, q, residue);
  EXPECT_EQ(check(15), "");
}

// Ten 8-word factor slots end at word 81; the record of an 8-word kernel
// sits behind them and reading it leaves the factor area alone.
TEST_F(verify_test, WidestRecordSitsBehindTheTenthFactor)
{
  make_candidate(candidates[9]);
  ASSERT_EQ(words, 8);
  put_record();
  for (int i = 0; i < 82; ++i) h_res[i] = 0xA5A50000u + i;
  std::vector<unsigned> factor_area(h_res, h_res + 82);
  EXPECT_EQ(check(1000), "");
  EXPECT_EQ(std::vector<unsigned>(h_res, h_res + 82), factor_area);
  EXPECT_EQ(h_res[82], 8u);
}

// The failures end the process with status 1 after their message; the
// child's screen output is read through its error stream.
class verify_death_test : public verify_test {
 protected:
  void expect_failure(unsigned long long count, const std::string &message)
  {
    std::fflush(stdout);
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          validate_exponentiation(&mystuff, count, words);
        },
        ::testing::ExitedWithCode(EXIT_STATUS_DEVICE_ERROR), ::testing::Eq(message));
  }
};

TEST_F(verify_death_test, CandidateWithSmallDivisorEnds)
{
  const struct {
    unsigned multiplier;
    const char *message;
  } cases[] = {
      {2, "ERROR: Class problems.  Factor divisible by 2, 3, 5, 7, or 11\n"},
      {3, "ERROR: Class problems.  Factor divisible by 2, 3, 5, 7, or 11\n"},
      {11, "ERROR: Class problems.  Factor divisible by 2, 3, 5, 7, or 11\n"},
      {13 * 3, "ERROR: Class problems.  Factor divisible by 2, 3, 5, 7, or 11\n"},
      {13, "ERROR: GPU sieve problems.  Factor divisible by 13\n"},
      {251 * 13, "ERROR: GPU sieve problems.  Factor divisible by 13\n"},
      {251, "ERROR: GPU sieve problems.  Factor divisible by 251\n"},
      {19 * 17, "ERROR: GPU sieve problems.  Factor divisible by 17\n"},
      {251 * 239, "ERROR: GPU sieve problems.  Factor divisible by 239\n"},
      {241 * 43 * 41, "ERROR: GPU sieve problems.  Factor divisible by 41\n"},
      {127, "ERROR: GPU sieve problems.  Factor divisible by 127\n"},
  };
  for (const auto &c : cases) {
    make_candidate(candidates[1]);
    mpz_mul_ui(q, q, c.multiplier);
    compute_residue();
    put_record();
    expect_failure(1000, c.message);
  }
}

TEST_F(verify_death_test, WrongResidueEnds)
{
  for (const candidate_case &c : {candidates[0], candidates[5], candidates[10]}) {
    make_candidate(c);
    mpz_add_ui(residue, residue, 1);
    put_record();
    expect_failure(1000, "ERROR: Exponentiation failure\n");
  }
  make_candidate(candidates[3]);
  mystuff.verbosity = 3;
  mpz_set_ui(residue, 0);
  put_record();
  expect_failure(16, verifying_line() + "ERROR: Exponentiation failure\n");
}

TEST_F(verify_death_test, RecordOfAnotherWidthEnds)
{
  make_candidate(candidates[2]);
  put_record(4, q, residue);
  expect_failure(1000, "ERROR: Bad verification record (4 words per number, expected 5)\n");
  put_record();
  const unsigned too_wide = 200;
  ASSERT_EQ(
      gpu_copy_to_device(mystuff.d_RES + verification_record_offset(words), &too_wide, sizeof(too_wide)), 0);
  expect_failure(1000, "ERROR: Bad verification record (200 words per number, expected 5)\n");
}

// A reported factor is read from its slot of h_RES at every width and
// classified; published factors of F_m, several of them with n > m + 2.
class reported_factor_test : public ::testing::Test {
 protected:
  void SetUp() override
  {
    mystuff_init(&mystuff);
    mystuff.h_RES = h_res;
    mpz_init(q);
  }
  void TearDown() override { mpz_clear(q); }

  // The factor in slot index of a result of `words` words per number.
  void put_factor(int fermat, unsigned exponent, const char *text, unsigned index, unsigned words)
  {
    mystuff.fermat = fermat;
    mystuff.exponent = exponent;
    mpz_set_str(q, text, 10);
    unsigned number[DN_WORDS];
    mpz_to_dn(number, q, words);
    std::memset(h_res, 0xEE, sizeof(h_res));
    h_res[1] = words;
    std::memcpy(h_res + 2 + index * words, number + 1, words * sizeof(unsigned));
  }

  unsigned h_res[RESULT_BUFFER_WORDS] = {};
  mystuff_t mystuff;
  mpz_t q;
};

TEST_F(reported_factor_test, FindsTheFermatNumberOfPublishedFactors)
{
  const struct {
    unsigned n;
    const char *q;
    int m;
  } factors[] = {
      {36, "1766730974551267606529", 28},
      {54, "389591181597081096683521", 52},
      {79, "3590715923977960355577974656860161", 77},
      {111, "3346902437331832346018436558958369334886401", 107},
      {148, "13235038053749721162769301995307025251972223086886913", 146},
      {180, "479744144560996421795040836675707785358665797968769873751310337", 178},
      {207, "47905779865361936656012887182939964920375512098173614759150973091841", 205},
      {30, "641", 5},  // F_5, reached from far above
      {30, "6700417", 5},
      {40, "274177", 6},  // F_6
  };
  unsigned index = 0;
  for (const auto &f : factors) {
    mpz_set_str(q, f.q, 10);
    for (unsigned w : {static_cast<unsigned>(std::max<size_t>(3, mpz_size(q) * 2)), 8u}) {
      index = (index + 1) % RESULT_FACTOR_SLOTS;
      put_factor(1, f.n, f.q, index, w);
      const factor_kind_t kind = check_reported_factor(&mystuff, index);
      EXPECT_EQ(kind.divides, 1) << f.q << " in slot " << index << " of width " << w;
      EXPECT_EQ(kind.probable_prime, 1) << f.q;
      ASSERT_EQ(kind.fermat_count, 1) << f.q;
      EXPECT_EQ(kind.fermat_m[0], f.m) << f.q;
    }
  }
  put_factor(0, 31, "242557615644693265201", 9, 3);
  EXPECT_EQ(check_reported_factor(&mystuff, 9).divides, 1);
}

using reported_factor_death_test = reported_factor_test;

// A reported q that divides nothing of the assignment shows that the
// device's arithmetic is wrong: nothing may be written, the process ends.
TEST_F(reported_factor_death_test, FactorThatDividesNothingEnds)
{
  const struct {
    int fermat;
    unsigned exponent;
    const char *q;
    unsigned words;
    const char *message;
  } cases[] = {
      // 2^40 + 1: 2^(2^38) is not 1 modulo it, yet it divides no F_m.
      {1, 40, "1099511627777", 3,
       "ERROR: the device reported 1099511627777 as a factor, but it does not divide F_0 .. F_38 or a "
       "product "
       "of them\n"},
      {0, 31, "242557615644693265203", 3,
       "ERROR: the device reported 242557615644693265203 as a factor, but it does not divide MM31\n"},
      {0, 31, "242557615644693265201", 0,
       "ERROR: factor 0 of a result with 0 words per number cannot be read\n"},
  };
  for (const auto &c : cases) {
    put_factor(c.fermat, c.exponent, c.q, 0, c.words == 0 ? 3 : c.words);
    h_res[1] = c.words;
    std::fflush(stdout);
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          check_reported_factor(&mystuff, 0);
        },
        ::testing::ExitedWithCode(EXIT_STATUS_DEVICE_ERROR), ::testing::Eq(c.message));
  }
}

}  // namespace
