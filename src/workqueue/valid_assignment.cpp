/*
 * Checks an assignment against tables of the exponents and bit levels the kernels cover. Fermat
 * lines and double Mersenne lines have separate checks, and both leave through one refusal
 * function that returns 0 after the specific reason was printed. The list of supported assignments
 * is printed from the same tables, so a changed row affects the check and the listing together.
 */
#include "workqueue/valid_assignment.h"

#include <algorithm>
#include <cstdio>

#include "run/k_range.h"

namespace {

// Double Mersenne numbers. The window is the range of sizes that make sense
// (bit_min > p + 19, bit_max <= p + 64); the kernel range is where the
// selected kernel computes exact residues: the lowest kernel of each p needs
// q >= 2^kernel_bit_min, and MM127 has no kernel above 188 bits.
struct double_mersenne_range_t {
  unsigned p;
  int kernel_bit_min;
  int kernel_bit_max;
};

const double_mersenne_range_t DOUBLE_MERSENNE_RANGES[] = {
    {31, 64, 95}, {61, 96, 125}, {89, 112, 153}, {107, 128, 171}, {127, 160, 188},
};

// Fermat factoring: the kernels of each exponent range.
struct fermat_range_t {
  // Both ends are inclusive. The rows join without gaps from 28 to 223, which agrees with the
  // limits tested at the top of valid_fermat.
  unsigned n_min, n_max;
  int bit_min, bit_max;
};

const fermat_range_t FERMAT_RANGES[] = {
    {28, 31, 64, 96},     {32, 63, 64, 128},    {64, 95, 96, 160},    {96, 127, 128, 183},
    {128, 159, 160, 215}, {160, 191, 192, 247}, {192, 223, 224, 252},
};

// Returns 0 so that a check can print its reason and then leave with "return refuse(...)".
int refuse(unsigned exponent, int bit_min, int bit_max, int verbosity)
{
  if (verbosity > 0)
    std::printf("         Ignoring TF exponent %u from 2^%d to 2^%d!\n", exponent, bit_min, bit_max);
  return 0;
}

int valid_double_mersenne(unsigned p, int bit_min, int bit_max, unsigned long long line_k_max,
                          int verbosity)
{
  const double_mersenne_range_t *range = nullptr;
  for (const double_mersenne_range_t &r : DOUBLE_MERSENNE_RANGES)
    if (r.p == p) range = &r;
  if (range == nullptr) {
    if (verbosity > 0)
      std::printf("WARNING: Only double Mersennes 31, 61, 89, 107, 127 are supported!\n");
    return refuse(p, bit_min, bit_max, verbosity);
  }
  // The casts to int cannot overflow, as p has been found in the table by now. For MM127 this
  // window admits bit_min from 147 and bit_max up to 191.
  if (bit_min <= static_cast<int>(p) + 19 || bit_max > static_cast<int>(p) + 64) {
    if (verbosity > 0) std::printf("WARNING: bit range doesn't make sense!\n");
    return refuse(p, bit_min, bit_max, verbosity);
  }
  if (bit_min < range->kernel_bit_min) {
    if (verbosity > 0)
      std::printf("WARNING: bit levels of MM%u below %d are not supported!\n", p,
                  range->kernel_bit_min);
    return refuse(p, bit_min, bit_max, verbosity);
  }
  // Only MM127 can be refused here, for a bit_max of 189 to 191. For the other p the table's upper
  // limit equals p + 64, which the window has already enforced.
  if (bit_max > range->kernel_bit_max) {
    if (verbosity > 0)
      std::printf("WARNING: bit levels of MM%u above %d are not supported!\n", p,
                  range->kernel_bit_max);
    return refuse(p, bit_min, bit_max, verbosity);
  }
  // q is about k * 2^(p+1), so a bit_max of p + 64 brings k close to 2^63 and the size of k needs
  // a check of its own.
  unsigned long long k_max = calculate_k_max(0, static_cast<int>(p), bit_max);
  // A line_k_max of 0 means the line gave no k bound. Without the test for 0, such a line would
  // lower k_max to 0 and slip past the limit below.
  if (line_k_max != 0 && line_k_max < k_max) k_max = line_k_max;
  if (k_max >= DOUBLE_MERSENNE_K_LIMIT) {
    if (verbosity > 0)
      std::printf("WARNING: k of MM%u must stay below 2^63, this range reaches k = %llu!\n", p,
                  k_max);
    return refuse(p, bit_min, bit_max, verbosity);
  }
  return 1;
}

int valid_fermat(unsigned n, int bit_min, int bit_max, int verbosity)
{
  if (n <= 27) {
    if (verbosity > 0)
      std::printf("WARNING: Exponents <= 27 are not supported in Fermat factoring!\n");
    return refuse(n, bit_min, bit_max, verbosity);
  }
  if (n >= 224) {
    if (verbosity > 0)
      std::printf("WARNING: Exponents >= 224 are not supported in Fermat factoring!\n");
    return refuse(n, bit_min, bit_max, verbosity);
  }
  // At most one row matches n. Its bit_max is not the only cap: n = 40 falls in a row that ends at
  // 128, but bit_max - n <= 64 stops it at 104.
  for (const fermat_range_t &r : FERMAT_RANGES) {
    if (n < r.n_min || n > r.n_max) continue;
    // k has 64 bits: bit_max - n <= 64, where a bit_max below n wraps and fails.
    if (bit_min >= r.bit_min && bit_max <= r.bit_max && static_cast<unsigned>(bit_max) - n <= 64)
      return 1;
  }
  if (verbosity > 0) std::printf("WARNING: bit range isn't supported!\n");
  return refuse(n, bit_min, bit_max, verbosity);
}

}  // namespace

// Any value of fermat other than 1 is checked as a double Mersenne. k_max is not passed on for
// Fermat lines, where the limit on bit_max - n already keeps k within 64 bits.
int valid_assignment(int fermat, unsigned exponent, int bit_min, int bit_max,
                     unsigned long long k_max, int verbosity)
{
  if (fermat == 1) return valid_fermat(exponent, bit_min, bit_max, verbosity);
  return valid_double_mersenne(exponent, bit_min, bit_max, k_max, verbosity);
}

void print_supported_assignments()
{
  std::printf("double Mersenne numbers MMp, factors q = 2k(2^p - 1) + 1 with k below 2^63:\n");
  for (const double_mersenne_range_t &r : DOUBLE_MERSENNE_RANGES) {
    // Applies the same two upper limits as the check: for MM127 the smaller of 188 and 191, so
    // 188.
    const int top = std::min(r.kernel_bit_max, static_cast<int>(r.p) + 64);
    std::printf("  MM%-4u bit levels %d to %d (2^%d <= q < 2^%d)\n", r.p, r.kernel_bit_min, top,
                r.kernel_bit_min, top);
  }
  std::printf("Fermat numbers, factors q = k*2^n + 1 with k below 2^64:\n");
  for (const fermat_range_t &r : FERMAT_RANGES)
    std::printf("  n = %u to %u: bit levels %d to %d, and at most n + 64\n", r.n_min, r.n_max,
                r.bit_min, r.bit_max);
}
