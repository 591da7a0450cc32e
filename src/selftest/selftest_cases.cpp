#include "selftest/selftest_cases.h"

#include "run/k_range.h"
#include "run/mystuff.h"
#include "workqueue/line_bound.h"
#include "workqueue/valid_assignment.h"
#include "workqueue/worktodo_line.h"

namespace {

// Bounds below this are bit levels on a worktodo line.
const unsigned long long k_bounds_from = static_cast<unsigned long long>(K_VALUE_FROM);

// The k of bit level bit -> bit + 1 that a worktodo line may name.
bool level_k_range(int fermat, unsigned exponent, int bit, unsigned long long *lo, unsigned long long *hi)
{
  // Where the k bounds of a level are defined: k >= 1 and below 2^64.
  const int window_min = fermat ? static_cast<int>(exponent) : static_cast<int>(exponent) + 20;
  if (bit < window_min || bit + 1 > static_cast<int>(exponent) + 64) return false;
  *lo = calculate_k_min(fermat, static_cast<int>(exponent), bit);
  *hi = calculate_k_max(fermat, static_cast<int>(exponent), bit + 1);
  if (!fermat && *hi >= DOUBLE_MERSENNE_K_LIMIT) *hi = DOUBLE_MERSENNE_K_LIMIT - 1;
  return *lo <= *hi;
}

std::string worktodo_line(int fermat, unsigned exponent, int bit, unsigned long long k_lo,
                          unsigned long long k_hi)
{
  const std::string from = k_lo >= k_bounds_from ? std::to_string(k_lo) : std::to_string(bit);
  const std::string to = k_hi >= k_bounds_from ? std::to_string(k_hi) : std::to_string(bit + 1);
  return std::string(fermat ? "FermatFactor=" : "MMFactor=") + std::to_string(exponent) + "," + from + "," +
         to;
}

void add_kernel_edges(std::vector<selftest_case_t> *cases, const kernel_info_t *rows, int count,
                      int classes, int sieve_sample)
{
  for (int i = 0; i < count; ++i) {
    for (bool top : {false, true}) {
      selftest_case_t c{"", &rows[i], nullptr, top ? "top" : "bottom", classes, sieve_sample};
      unsigned exponent;
      int bit;
      unsigned long long k_lo, k_hi;
      // A kernel without a level leaves its line empty, which fails its case.
      if (kernel_edge(rows[i], top, &exponent, &bit, &k_lo, &k_hi))
        c.line = worktodo_line(rows[i].fermat, exponent, bit, k_lo, k_hi);
      cases->push_back(c);
    }
  }
}

}  // namespace

bool kernel_edge(const kernel_info_t &kernel, bool top, unsigned *exponent, int *bit,
                 unsigned long long *k_lo, unsigned long long *k_hi)
{
  const unsigned long long span = NUM_CLASSES * selftest_k_per_class;
  bool found = false;
  for (unsigned n = kernel.exponent_min; n <= kernel.exponent_max; ++n) {
    for (int b = 0; b < kernel.bit_max; ++b) {
      if (select_kernel(kernel.fermat, n, b + 1) != &kernel) continue;
      unsigned long long lo, hi;
      if (!level_k_range(kernel.fermat, n, b, &lo, &hi) || hi - lo < span - 1) continue;
      if (top)
        lo = hi - (span - 1);
      else
        hi = lo + (span - 1);
      if (!valid_assignment(kernel.fermat, n, b, b + 1, hi, 0)) continue;
      // The lowest level (and exponent) for the bottom, the highest for the top.
      const bool better = !found || (top ? b > *bit || (b == *bit && n > *exponent)
                                         : b < *bit || (b == *bit && n < *exponent));
      if (!better) continue;
      found = true;
      *exponent = n;
      *bit = b;
      *k_lo = lo;
      *k_hi = hi;
    }
  }
  return found;
}

std::vector<selftest_case_t> selftest_cases(selftest_length_t length)
{
  const int classes = length == selftest_long ? NUM_TESTED_CLASSES : 32;
  const int sieve_sample = length == selftest_long ? 16 : 2;
  std::vector<selftest_case_t> cases;
  add_kernel_edges(&cases, mersenne_kernels, mersenne_kernel_count, classes, sieve_sample);
  add_kernel_edges(&cases, fermat_kernels, fermat_kernel_count, classes, sieve_sample);

  const unsigned long long reach = selftest_factor_reach * NUM_CLASSES;
  for (int i = 0; i < published_factor_count; ++i) {
    const published_factor_t &f = published_factors[i];
    const int type = f.fermat ? ASSIGNMENT_FERMAT : ASSIGNMENT_DOUBLE_MERSENNE;
    const int bit = static_cast<int>(candidate_bit_level(type, f.exponent, f.k));
    selftest_case_t c{"", select_kernel(f.fermat, f.exponent, bit + 1), &f, f.number, classes,
                      sieve_sample};
    unsigned long long lo, hi;
    if (c.kernel != nullptr && level_k_range(f.fermat, f.exponent, bit, &lo, &hi)) {
      if (f.k - lo > reach) lo = f.k - reach;
      if (hi - f.k > reach) hi = f.k + reach;
      c.line = worktodo_line(f.fermat, f.exponent, bit, lo, hi);
    }
    cases.push_back(c);
  }

  // The class from the first factor's k on back one segment and a few k
  // more: its second segment, after the sieve's step to it, holds the factor.
  const published_factor_t &f = published_factors[0];
  selftest_case_t c = cases[cases.size() - published_factor_count];
  c.what = "segments";
  c.classes = 0;
  const unsigned long long before = NUM_CLASSES * (selftest_sieve_size + 100ull);
  c.line = worktodo_line(f.fermat, f.exponent, 0, f.k - before, f.k + reach);
  cases.push_back(c);
  return cases;
}
