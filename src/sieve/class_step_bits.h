// The bits to clear of a class from those of the class before: the class
// launcher takes the classes of a bit level in order, and two neighbours of
// one segment each start a few k apart. As n = -(k c + v) mod s with
// c = 4620^-1 mod s, a step of d in k moves the bit to n - d c (mod s): a
// few additions and corrections in 32-bit words, far cheaper than a
// remainder of the whole k.
#pragma once

#include "gpu/device.h"
#include "kernels/word_ops.h"

template <typename Words>
__device__ __forceinline__ Words smaller(Words x, Words y)
{
  return x < y ? x : y;
}

// Words wrap, so for x in [-s, s) the lesser of x and x + s is x mod s, and
// for x in [0, 2s) the lesser of x and x - s.
template <typename Words>
__device__ __forceinline__ Words stepped_bit(Words n, Words s, Words c, unsigned step)
{
  // d = step c mod s, from the top bit of the step down: c for the top bit,
  // then a doubling for each bit below it, and c added for each that is set.
  Words d = step == 0 ? c - c : c;
  for (unsigned bit = step < 2 ? 0 : 1u << (30 - ___clz(step)); bit != 0; bit >>= 1) {
    d += d;
    d = smaller(d, d - s);
    if (step & bit) {
      d += c;
      d = smaller(d, d - s);
    }
  }
  const Words x = n - d;
  return smaller(x, x + s);
}
