// Whole runs of the built binary whose results claim no more than was
// tested: k bounds are run as written, every k of them reaching the factor
// test, a composite factor is not passed off as a prime factor of one
// Fermat number, and a level cut short by verbosity 88 is marked and not
// retired.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernels/fermat_gmp.h"
#include "run/checkpoint.h"
#include "run/k_range.h"
#include "sieve/sieve_reference.h"
#include "support/json_lines.h"
#include "support/output_text.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace {

const char *const small_segments = "GPUSievePrimes=82486\nGPUSieveSize=4\nCheckpointDelay=900\n";

// (48413 * 2^29 + 1) (143165 * 2^29 + 1), a factor of F25 times one of F26:
// k * 2^30 + 1 with a k above 10^15 that is not a multiple of 1000. Every
// sieve prime is far below both factors, so the kernel reports it.
const char *const composite_q = "1997738325728700622769750017";
const unsigned long long composite_k = 1860538800925668909ull;

std::string fermat_line(unsigned n, unsigned long long k_min, unsigned long long k_max)
{
  return "FermatFactor=" + std::to_string(n) + "," + std::to_string(k_min) + "," + std::to_string(k_max) +
         "\n";
}

std::string fermat30_line(unsigned long long k_min, unsigned long long k_max)
{
  return fermat_line(30, k_min, k_max);
}

// k bounds above 10^15 are run exactly: 21 k around composite_k, and a
// range split between two multiples of 1000 where composite_k falls behind
// the split. The announcements and result lines show the exact bounds, so
// that the two halves are seen to meet.
TEST(ExactKBounds, EveryKWrittenIsRun)
{
  const struct {
    std::string worktodo;
    std::vector<std::string> ranges;
  } cases[] = {
      {fermat30_line(composite_k - 10, composite_k + 10), {"1860538800925668899 to 1860538800925668919"}},
      {fermat30_line(composite_k - 909, composite_k - 410) +
           fermat30_line(composite_k - 409, composite_k + 91),
       {"1860538800925668000 to 1860538800925668499", "1860538800925668500 to 1860538800925669000"}},
  };
  for (const auto &c : cases) {
    scratch_dir dir;
    dir.write("ruzo.ini", small_segments);
    dir.write("worktodo.txt", c.worktodo);
    run_result r = run_ruzo(dir.path(), {});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string results = dir.read("results.txt");
    EXPECT_EQ(count_of(results, std::string(": ") + composite_q + " [TF:90:91:"), 1u) << results;
    for (const auto &range : c.ranges) {
      EXPECT_NE(r.out.find("got assignment: k*2^30+1, k range " + range + " (91-bit factors)\n"),
                std::string::npos)
          << r.out;
      EXPECT_NE(
          r.out.find("Starting trial factoring of k*2^30+1 in k range: " + range + " (91-bit factors)\n"),
          std::string::npos)
          << r.out;
      EXPECT_NE(results.find(" for k*2^30+1 in k range: " + range + " (91-bit factors) [ruzo"),
                std::string::npos)
          << results;
    }
    EXPECT_EQ(dir.read("worktodo.txt"), "");
  }
}

// The product of the first `count` primes but 2: those the class filter
// (3 ... 11) and a sieve of `count` primes (13 on) take out.
big odd_primes_product(int count)
{
  big product;
  mpz_primorial_ui(product, reference_primes(count).back());
  mpz_divexact_ui(product, product, 2);
  return product;
}

// The k of k_min .. k_max whose candidate k 2^n + 1 reaches the factor
// test, counted with GMP: the odd k (the class filter keeps no even k)
// whose q has no factor in common with the product of odd primes.
unsigned long long direct_count(unsigned n, unsigned long long k_min, unsigned long long k_max,
                                const big &odd_primes)
{
  unsigned long long count = 0;
  big q, common;
  for (unsigned long long k = k_min | 1; k <= k_max; k += 2) {
    q = fermat_q_big(k, n);
    mpz_mod(common, odd_primes, q);
    mpz_gcd(common, common, q);
    if (mpz_cmp_ui(common, 1) == 0) ++count;
  }
  return count;
}

struct tested_level {
  unsigned long long tested;  // candidates the kernels tested
  int sieve_primes;           // the count of sieve primes they were sieved with
};

// Runs one Fermat line of a single bit level to its end and reads what its
// JSON result line says was tested.
tested_level run_and_count(const std::string &settings, const std::string &line)
{
  scratch_dir dir;
  dir.write("ruzo.ini", settings);
  dir.write("worktodo.txt", line);
  run_result r = run_ruzo(dir.path(), {});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("worktodo.txt"), "") << line;
  const std::vector<nlohmann::json> levels = json_lines(dir.read("results.json.txt"));
  EXPECT_EQ(levels.size(), 1u) << line << r.out;
  if (levels.size() != 1) return {0, 0};
  EXPECT_EQ(levels[0].at("complete"), true) << levels[0];
  return {std::stoull(levels[0].at("candidates_tested").get<std::string>()),
          levels[0].at("sieve_primes").get<int>()};
}

// Every k of 21 around a k above 10^15 that is not a multiple of 1000
// reaches the factor test: the kernels test exactly the candidates a
// direct sieve of those k keeps. With k rounded to thousands the line was
// one even k and nothing was tested. Of the first line's k, two survive
// the fewest sieve primes (54) and none survive 82486; of the second's,
// the composite factor survives 82486.
TEST(ExactKBounds, EveryKOfAShortLineIsTested)
{
  const struct {
    const char *settings;
    unsigned n;
    unsigned long long k_min, k_max;
  } cases[] = {
      {"GPUSievePrimes=0\nGPUSieveSize=4\nCheckpointDelay=900\n", 41, 2864929972773001ull,
       2864929972773021ull},
      {small_segments, 30, composite_k - 10, composite_k + 10},
  };
  for (const auto &c : cases) {
    const tested_level run = run_and_count(c.settings, fermat_line(c.n, c.k_min, c.k_max));
    const unsigned long long expected =
        direct_count(c.n, c.k_min, c.k_max, odd_primes_product(run.sieve_primes));
    ASSERT_GT(expected, 0u) << "a line without survivors cannot show a lost k";
    EXPECT_EQ(run.tested, expected) << c.k_min << " to " << c.k_max << ", " << run.sieve_primes
                                    << " sieve primes";
  }
}

// A line whose bounds are multiples of 1000, run whole and in two halves
// split at a k that is not: each half tests exactly the candidates a
// direct sieve of its k keeps, and the halves together what the whole
// line tests. Rounded to thousands, the halves met at ...499 / ...500
// left 999 k between them, and those met at ...637 / ...638 ran the k
// from ...638 to ...000 in the first half instead of the second.
TEST(ExactKBounds, TheHalvesOfASplitLineTestTheWholeLine)
{
  const unsigned n = 41;
  const unsigned long long k_min = 2864929972772000ull, k_max = 2864929972775000ull;
  const tested_level whole = run_and_count(small_segments, fermat_line(n, k_min, k_max));
  const big odd_primes = odd_primes_product(whole.sieve_primes);
  EXPECT_EQ(whole.tested, direct_count(n, k_min, k_max, odd_primes));
  for (const unsigned long long last_of_first : {k_min + 1499, k_min + 1637}) {
    const tested_level first = run_and_count(small_segments, fermat_line(n, k_min, last_of_first));
    const tested_level second = run_and_count(small_segments, fermat_line(n, last_of_first + 1, k_max));
    ASSERT_EQ(first.sieve_primes, whole.sieve_primes);
    ASSERT_EQ(second.sieve_primes, whole.sieve_primes);
    EXPECT_EQ(first.tested, direct_count(n, k_min, last_of_first, odd_primes)) << last_of_first;
    EXPECT_EQ(second.tested, direct_count(n, last_of_first + 1, k_max, odd_primes)) << last_of_first;
    EXPECT_EQ(first.tested + second.tested, whole.tested) << "split after " << last_of_first;
  }
}

// The composite divides F25 * F26 but neither F25 nor F26: its line names
// the product and says that it is composite, and nothing claims more.
TEST(CompositeFactor, IsNamedAfterTheProductItDivides)
{
  scratch_dir dir;
  dir.write("ruzo.ini", small_segments);
  dir.write("worktodo.txt", fermat30_line(composite_k - 10, composite_k + 10));
  run_result r = run_ruzo(dir.path(), {});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string line = std::string("F25*F26 has a composite factor: ") + composite_q;
  EXPECT_EQ(count_of(r.out, line + "\n"), 1u) << r.out;
  std::string results = dir.read("results.txt");
  EXPECT_EQ(count_of(results, line + " [TF:90:91:ruzo 0.28 "), 1u) << results;
  // No line claims a prime factor.
  EXPECT_EQ(count_of(r.out, "has a factor"), 0u) << r.out;
  EXPECT_EQ(count_of(results, "has a factor"), 0u) << results;
}

// A valid checkpoint of MM31's level 67..68 for the line's k bounds.
std::string mm31_checkpoint(unsigned long long k_min, unsigned long long k_max, int last_class, int factors)
{
  k_range_t k = effective_k_range(0, 31, 67, 68, k_min, k_max);
  std::string text = "31 67 68 " + std::to_string(k.lo) + " " + std::to_string(k.hi) +
                     " 4620 0.28: " + std::to_string(last_class) + " " + std::to_string(factors);
  char checksum[16];
  std::snprintf(checksum, sizeof(checksum), " %08X", checkpoint_checksum(text.c_str(), text.size()));
  return text + checksum;
}

// Verbosity 88 cuts every class and the level short. Its result line says
// so in both forms, the line stays in the queue (nothing of it is reported
// as cut off after a factor), and the checkpoint of a full run is neither
// overwritten by shortened classes nor deleted. The first range holds the
// published factor of MM31 in its class 3, which a resume after class 0
// reaches.
TEST(ShortenedRun, IsMarkedAndKeepsItsLineAndCheckpoint)
{
  const struct {
    unsigned long long k_min, k_max;
    const char *result;
  } cases[] = {
      {56474845797ull, 56484085800ull,
       "found 1 factor for MM31 in k range: 56474845797 to 56484085800 (68-bit factors) (partially tested) "
       "[ruzo"},
      {56484085801ull, 56484085801ull + 4620 * 40,
       "no factor for MM31 in k range: 56484085801 to 56484270601 (68-bit factors) (partially tested) [ruzo"},
  };
  for (const auto &c : cases) {
    const std::string line = "MMFactor=31," + std::to_string(c.k_min) + "," + std::to_string(c.k_max) + "\n";
    const std::string checkpoint = mm31_checkpoint(c.k_min, c.k_max, 0, 0);
    scratch_dir dir;
    dir.write("ruzo.ini", std::string(small_segments) + "StopAfterFactor=2\n");
    dir.write("worktodo.txt", line + "MMFactor=31,56465605800,56484085800\n");
    dir.write("M31.ckp", checkpoint);
    run_result r = run_ruzo(dir.path(), {"-v", "88"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("found a valid checkpoint file!"), std::string::npos) << r.out;
    std::string results = dir.read("results.txt");
    EXPECT_NE(results.find(c.result), std::string::npos) << results;
    EXPECT_EQ(count_of(results, " for MM31 in "), 1u) << results;
    EXPECT_EQ(count_of(results, "not tested"), 0u) << results;
    EXPECT_NE(r.out.find("WARNING: verbosity 88 tests only part of each bit level: the assignment stays in "
                         "\"worktodo.txt\", and no further assignment is started\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dir.read("worktodo.txt"), line + "MMFactor=31,56465605800,56484085800\n");
    EXPECT_EQ(dir.read("M31.ckp"), checkpoint);
  }
}

}  // namespace
