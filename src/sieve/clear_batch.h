// A batch of sieve primes whose bits to clear the class set-up computes
// together: one prime, a thread's, on the device; eight on the cpu build,
// whose bits travel in one vector of 32-bit lanes.
#pragma once

#include "gpu/device.h"

#if defined(__CUDACC__)
constexpr unsigned clear_batch = 1;
typedef unsigned clear_bits_t;
#else
constexpr unsigned clear_batch = 8;
typedef unsigned clear_bits_t __attribute__((vector_size(4 * clear_batch)));
#endif

// Lane i of a batch's bits, read or replaced in place: a copy through memory
// would keep the whole vector there.
__device__ __forceinline__ unsigned bits_lane(clear_bits_t bits, unsigned i)
{
#if defined(__CUDACC__)
  (void)i;
  return bits;
#else
  return bits[i];
#endif
}

__device__ __forceinline__ void set_bits_lane(clear_bits_t &bits, unsigned i, unsigned value)
{
#if defined(__CUDACC__)
  (void)i;
  bits = value;
#else
  bits[i] = value;
#endif
}

// The prime-table pairs of a batch's primes.
struct clear_primes_t {
  const unsigned *pair[clear_batch];
};
