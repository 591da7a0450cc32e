#include "sieve/sieve_primes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sieve/sieve_constants.h"

// Flag j stands for the odd number 2j + 1. Below 40 * count there are always
// more than count primes once count >= 54.
void tiny_soe(unsigned count, unsigned *primes)
{
  unsigned flags_count = 20 * count;
  unsigned char *flags = static_cast<unsigned char *>(std::malloc(flags_count));
  if (flags == nullptr) {
    std::printf("error allocating tiny_soe flags\n");
    std::exit(1);
  }
  for (unsigned j = 0; j < flags_count; j++) flags[j] = 1;

  primes[0] = 2;
  unsigned n = 1;
  unsigned j = 1;
  unsigned sieve_limit = static_cast<unsigned>(std::floor(std::sqrt(40.0 * count)));
  for (; j < sieve_limit; j++) {
    if (!flags[j]) continue;
    unsigned p = 2 * j + 1;
    for (unsigned m = j + p; m < flags_count; m += p) flags[m] = 0;
    if (n < count) primes[n++] = p;
  }
  for (; n < count; j++) {
    if (flags[j]) primes[n++] = 2 * j + 1;
  }
  std::free(flags);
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
