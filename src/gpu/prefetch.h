// A hint for the memory the following blocks of a launch will read. On the
// cpu build a core runs neighbouring blocks one after another, and where each
// block reads one word of many lines far apart (a row's primes in the sieve's
// prime table, thousands of primes apart), the next blocks read the words
// after those: asking for the following line early into the second-level
// cache hides the wait for memory that the hardware prefetcher cannot foresee.
// On the device, where blocks run side by side, it does nothing.
#pragma once

#include "gpu/device.h"

__device__ __forceinline__ void prefetch_for_next_blocks(const void *address)
{
#if defined(__CUDACC__)
  (void)address;
#else
  __builtin_prefetch(address, 0, 2);
#endif
}
