/*
 * The first matching row of one family wins, so the order of the rows decides which kernel runs.
 */
#include "kernels/kernel_table.h"

const kernel_info_t *select_kernel(int fermat, unsigned exponent, int bit_max_stage)
{
  const kernel_info_t *rows = fermat ? fermat_kernels : mersenne_kernels;
  int count = fermat ? fermat_kernel_count : mersenne_kernel_count;
  for (int i = 0; i < count; ++i) {
    const kernel_info_t &row = rows[i];
    // Only the upper bit limit is tested, so rows with smaller bit_max must come first.
    if (exponent >= row.exponent_min && exponent <= row.exponent_max && bit_max_stage <= row.bit_max)
      return &row;
  }
  return nullptr;
}
