// The factor-test kernels as one table: the run selects and names a kernel by
// it, and the class launcher launches the selected row's entry.
#pragma once

#include <cstddef>

#include "kernels/wide_int.h"

// What one launch over a segment of the sieve bit array passes.
struct kernel_arguments_t {
  unsigned blocks;          // thread blocks of 256 threads
  unsigned shared_bytes;    // dynamic shared memory per block
  unsigned exponent;        // n of q = k*2^n + 1 (Fermat kernels only)
  int96 k_base;             // k of bit 0 of the segment
  unsigned *bit_array;      // the sieved segment
  unsigned bits_per_block;  // bits one block consumes
  unsigned *d_RES;          // result buffer
  int shift;                // bit_min - C, for the kernels that take it
};

// Launches and waits for the launch; returns its runtime error, 0 if none.
typedef int (*kernel_entry_t)(const kernel_arguments_t *arguments);

struct kernel_info_t {
  const char *name;
  int fermat;             // 0: MMp kernels, 1: k*2^n+1 kernels
  unsigned exponent_min;  // p, or the lowest n the kernel serves
  unsigned exponent_max;  // p, or the highest n
  int bit_max;            // serves bit levels up to this (above the previous row's)
  int shift_c;            // C of the shift argument bit_min - C; 0: no such argument
  int words;              // W: words of q, and of each stored factor
  kernel_entry_t launch;
};

// The rows of each family, ordered by exponent and bit level.
extern const kernel_info_t mersenne_kernels[];
extern const int mersenne_kernel_count;
extern const kernel_info_t fermat_kernels[];
extern const int fermat_kernel_count;

// The kernel for candidates of this number below 2^bit_max_stage, or null.
const kernel_info_t *select_kernel(int fermat, unsigned exponent, int bit_max_stage);

// The static shared memory of the factor-test kernels (all share one frame),
// as the device reports it for one of them; the runtime error where the
// binary holds no code the device can run.
int factor_kernel_static_shared_bytes(size_t *bytes);
