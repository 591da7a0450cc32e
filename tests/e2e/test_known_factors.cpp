// Whole runs of the built binary: every published factor is found by its
// small assignment, and ranges next to them, which GMP shows hold no
// factor, report none.
#include <gmp.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernels/kernel_table.h"
#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace {

struct known_factor {
  const char *number;  // as the factor line names it
  // Chooses the form of the factor: 1 for q = k*2^n+1, 0 for q = 2k(2^p-1)+1.
  int fermat;
  // The n of k*2^n+1, not the index of the Fermat number: the row for F52 has 54. For MMp it is p.
  unsigned exponent;
  // Kept as decimal text, since the values outgrow 64 bits; the test only compares it with printed
  // lines.
  const char *q;
  int bit_level;  // 2^bit_level <= q < 2^(bit_level + 1)
  // The exponent, then either the first and last k or, as in the F205 row, two bit levels. It has
  // no line end; the test adds it.
  const char *assignment;
};

// Published factors with assignments that reach them in a few seconds.
const known_factor known_factors[] = {
    {"F28", 1, 36, "1766730974551267606529", 70, "FermatFactor=36,25700079373,25718559373"},
    {"F52", 1, 54, "389591181597081096683521", 78, "FermatFactor=54,12386655,30866655"},
    {"F77", 1, 79, "3590715923977960355577974656860161", 111, "FermatFactor=79,5931101195,5949581195"},
    {"F107", 1, 111, "3346902437331832346018436558958369334886401", 141,
     "FermatFactor=111,1279939925,1298419925"},
    {"F146", 1, 148, "13235038053749721162769301995307025251972223086886913", 173,
     "FermatFactor=148,27852477,46332477"},
    {"F178", 1, 180, "479744144560996421795040836675707785358665797968769873751310337", 208,
     "FermatFactor=180,303807661,322287661"},
    {"F205", 1, 207, "47905779865361936656012887182939964920375512098173614759150973091841", 224,
     "FermatFactor=207,224,225"},
    {"MM31", 0, 31, "242557615644693265201", 67, "MMFactor=31,56465605800,56484085800"},
};

// GoogleTest finds this by argument-dependent lookup and shows the assignment in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const known_factor &f, std::ostream *os) { *os << f.assignment; }

// Small sieve segments keep the runs short.
const char *const test_ini =
    "GPUSievePrimes=82486\nGPUSieveSize=4\nGPUSieveProcessSize=8\nCheckpointDelay=900\n";

class KnownFactor : public testing::TestWithParam<known_factor> {};

TEST_P(KnownFactor, IsFoundAndReported)
{
  const known_factor &f = GetParam();
  scratch_dir dir;
  dir.write("ruzo.ini", test_ini);
  dir.write("worktodo.txt", std::string(f.assignment) + "\n");
  run_result r = run_ruzo(dir.path(), {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // The expected kernel comes from the program's own table, so the check follows a change of
  // selection. It is asked for the upper end of the level: 68 for MM31, whose q lies between 2^67
  // and 2^68.
  const kernel_info_t *kernel = select_kernel(f.fermat, f.exponent, f.bit_level + 1);
  ASSERT_NE(kernel, nullptr);
  std::string factor_line = std::string(f.number) + " has a factor: " + f.q;
  EXPECT_NE(r.out.find(factor_line + "\n"), std::string::npos) << r.out;

  std::string results = dir.read("results.txt");
  // Only the results file carries this tag; on the screen the line ends right after q. For MM31 it
  // starts with " [TF:67:68:ruzo 0.28 ".
  std::string tag = " [TF:" + std::to_string(f.bit_level) + ":" + std::to_string(f.bit_level + 1) +
                    ":ruzo 0.28 " + kernel->name + "]\n";
  EXPECT_NE(results.find(factor_line + tag), std::string::npos) << results;
  EXPECT_NE(results.find("found 1 factor for "), std::string::npos) << results;
  EXPECT_EQ(dir.read("worktodo.txt"), "");
  EXPECT_NE(r.out.find("no valid assignment found in \"worktodo.txt\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Published, KnownFactor, testing::ValuesIn(known_factors),
                         [](const testing::TestParamInfo<known_factor> &info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, so each number can appear in one row only.
                           return std::string(info.param.number);
                         });

struct empty_range {
  int fermat;
  unsigned exponent;
  // Both ends are tested.
  unsigned long long k_min, k_max;
};

// The candidates of the range that divide the number: 2^(2^p) = 2 (mod q) for
// MMp, 2^(2^(n-2)) = +-1 (mod q) for k*2^n+1.
int factors_in(const empty_range &range)
{
  int found = 0;
  mpz_t q, e, residue, two;
  mpz_inits(q, e, residue, two, nullptr);
  mpz_set_ui(two, 2);
  // The exponent is itself a power of two. For k*2^n+1 it needs n >= 2, or the unsigned
  // subtraction wraps.
  mpz_ui_pow_ui(e, 2, range.fermat ? range.exponent - 2 : range.exponent);
  for (unsigned long long k = range.k_min; k <= range.k_max; ++k) {
    mpz_set_ui(q, static_cast<unsigned long>(k));
    if (range.fermat) {
      mpz_mul_2exp(q, q, range.exponent);
    } else {
      mpz_mul_2exp(q, q, range.exponent + 1);
      // k*2^(p+1) - 2k is 2k(2^p-1); with the 1 added below, p = 31 and k = 1 give q = 4294967295.
      mpz_sub_ui(q, q, 2 * k);
    }
    mpz_add_ui(q, q, 1);
    mpz_powm(residue, two, e, q);
    if (range.fermat) {
      // Adding 1 turns residue 1 into 2 and residue q-1 into q. The second means q divides F(n-2),
      // as for F146 with n = 148; the first covers smaller Fermat numbers, as for F28 with n = 36.
      mpz_add_ui(residue, residue, 1);
      if (mpz_cmp_ui(residue, 2) == 0 || mpz_cmp(residue, q) == 0) ++found;
    } else if (mpz_cmp_ui(residue, 2) == 0) {
      ++found;
    }
  }
  mpz_clears(q, e, residue, two, nullptr);
  return found;
}

TEST(EmptyRanges, ReportNoFactor)
{
  // Each range starts one past the last k of the F28, F146 or MM31 assignment above and spans 4620
  // * 40 = 184800, forty k for each of the 4620 classes.
  const empty_range ranges[] = {
      {1, 36, 25718559374ull, 25718559374ull + 4620 * 40},
      {1, 148, 46332478ull, 46332478ull + 4620 * 40},
      {0, 31, 56484085801ull, 56484085801ull + 4620 * 40},
  };
  for (const auto &range : ranges) {
    // Confirms the premise without the program: a factor in the range would make its report
    // correct and the checks below wrong.
    ASSERT_EQ(factors_in(range), 0) << range.exponent;
    scratch_dir dir;
    dir.write("ruzo.ini", test_ini);
    std::string line = std::string(range.fermat ? "FermatFactor=" : "MMFactor=") +
                       std::to_string(range.exponent) + "," + std::to_string(range.k_min) + "," +
                       std::to_string(range.k_max);
    dir.write("worktodo.txt", line + "\n");
    run_result r = run_ruzo(dir.path(), {});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("has a factor"), std::string::npos) << line << "\n" << r.out;
    std::string results = dir.read("results.txt");
    EXPECT_NE(results.find("no factor for "), std::string::npos) << line << "\n" << results;
    // A level with a factor is summed up as "found 1 factor for ", so the word must not occur at
    // all.
    EXPECT_EQ(results.find("found"), std::string::npos) << results;
    EXPECT_EQ(dir.read("worktodo.txt"), "");
  }
}

}  // namespace
