#include "sieve/sieve_primes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sieve/sieve_constants.h"

namespace {

// Flags of odd numbers per segment: a segment and the sieving primes stay in
// the first-level cache, where one array of flags for all of them (16 MB for
// the largest count) missed it at nearly every mark.
constexpr unsigned segment_flags = 16384;

template <typename T>
T *soe_buffer(unsigned count)
{
  auto *buffer = static_cast<T *>(std::malloc(sizeof(T) * count));
  if (buffer == nullptr) {
    std::printf("error allocating tiny_soe flags\n");
    std::exit(1);
  }
  return buffer;
}

}  // namespace

// Flag j stands for the odd number 2j + 1. Below 40 * count there are always
// more than count primes once count >= 54, and every odd composite there has
// an odd prime factor below sqrt(40 * count).
void tiny_soe(unsigned count, unsigned *primes)
{
  const unsigned sieve_limit = static_cast<unsigned>(std::floor(std::sqrt(40.0 * count)));
  // The odd primes 2j + 1 with j < sieve_limit, by the plain sieve.
  unsigned char *small = soe_buffer<unsigned char>(sieve_limit);
  unsigned *sieving = soe_buffer<unsigned>(sieve_limit);
  unsigned char *flags = soe_buffer<unsigned char>(segment_flags);
  unsigned sieving_count = 0;
  for (unsigned j = 0; j < sieve_limit; j++) small[j] = 1;
  for (unsigned j = 1; j < sieve_limit; j++) {
    if (!small[j]) continue;
    unsigned p = 2 * j + 1;
    for (unsigned m = j + p; m < sieve_limit; m += p) small[m] = 0;
    sieving[sieving_count++] = p;
  }

  // The flag of each sieving prime's next odd multiple, from 3p on (p itself
  // stays), carried from one segment to the next.
  unsigned *next = soe_buffer<unsigned>(sieving_count);
  for (unsigned i = 0; i < sieving_count; i++) next[i] = (sieving[i] - 1) / 2 + sieving[i];

  primes[0] = 2;
  unsigned n = 1;
  for (unsigned base = 0; n < count; base += segment_flags) {
    for (unsigned j = 0; j < segment_flags; j++) flags[j] = 1;
    for (unsigned i = 0; i < sieving_count; i++) {
      const unsigned p = sieving[i];
      unsigned m = next[i] - base;
      for (; m < segment_flags; m += p) flags[m] = 0;
      next[i] = base + m;
    }
    // Written at every flag and kept where it is a prime: no branch to miss.
    for (unsigned j = base == 0 ? 1 : 0; j < segment_flags && n < count; j++) {
      primes[n] = 2 * (base + j) + 1;
      n += flags[j];
    }
  }
  std::free(next);
  std::free(flags);
  std::free(sieving);
  std::free(small);
}

// Row group 1 after row 0 is read in sets of 3; groups 2, 3 and 4 are one full
// row and then sets of 3, 4 and 4 compressed rows.
int sieve_row_count_valid(int rows)
{
  if (rows == 0) return 1;
  if (rows < first_row_group2) return rows % 3 == 1;
  if (rows == first_row_group2) return 0;
  if (rows <= first_row_group3) return rows % 3 == 0;
  if (rows <= first_row_group4) return rows % 4 == 1;
  return rows % 4 == 2;
}

int gpusieve_fit_primes(int requested)
{
  constexpr int smallest_with_rows = primes_below_rows + threadsPerBlock;
  if (requested < smallest_with_rows) return primes_below_rows;
  int rows = (requested - primes_below_rows) / threadsPerBlock;
  while (!sieve_row_count_valid(rows)) rows++;
  return primes_below_rows + threadsPerBlock * rows;
}

// Higher bit levels make each factor test dearer, so sieving more primes pays.
int gpusieve_auto_primes(int bit_max_stage, unsigned exponent)
{
  if (bit_max_stage <= 89) return 90000;
  if (bit_max_stage <= 120) {
    if (exponent <= 40) return 200000;
    if (exponent <= 48) return 210000;
    if (exponent <= 54) return 240000;
    if (exponent <= 63) return 270000;
    return 300000;
  }
  if (bit_max_stage <= 152) return exponent <= 80 ? 600000 : 650000;
  if (bit_max_stage <= 185) return 810000;
  return 1050000;
}
