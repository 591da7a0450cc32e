// A hint for the memory the following blocks of a launch will read. On the
// cpu build a core runs neighbouring blocks one after another, and where each
// block reads one word of many lines far apart (a row's primes in the sieve's
// prime table, thousands of primes apart), the next blocks read the words
// after those: asking early for the following line, into the second-level
// cache, hides the wait for memory that the hardware prefetcher cannot
// foresee. On the device, where blocks run side by side, it does nothing.
#pragma once

#include <cstdint>

#include "gpu/device.h"

// The line after the one that holds the item of `item_bytes` bytes at
// `address`, asked for by the item that starts its line only: the blocks
// that read the items after it in the same line would ask for a line already
// on its way, which measured slower. It need not be mapped.
__device__ __forceinline__ void prefetch_next_line(const void *address, unsigned item_bytes)
{
#if defined(__CUDACC__)
  (void)address;
  (void)item_bytes;
#else
  constexpr std::uintptr_t line_bytes = 64;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address);
  if (at % line_bytes >= item_bytes) return;
  __builtin_prefetch(reinterpret_cast<const void *>(at + line_bytes), 0, 2);
#endif
}

// Asks for the lines of `bytes` bytes from `offset` bytes past `base` on, into
// the first-level cache; they need not be mapped. For reads whose lines other
// workers have just written: each such line comes from another core's cache,
// and asking for them well ahead overlaps those trips. Nothing on the device.
__device__ __forceinline__ void prefetch_bytes(const void *base, std::uintptr_t offset, unsigned bytes)
{
#if defined(__CUDACC__)
  (void)base;
  (void)offset;
  (void)bytes;
#else
  constexpr unsigned line_bytes = 64;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(base) + offset;
  for (unsigned line = 0; line < bytes; line += line_bytes) {
    __builtin_prefetch(reinterpret_cast<const void *>(first + line), 0, 3);
  }
#endif
}
