// The checksum of a launch's work: every tested candidate's k and final
// residue mixed into a 64-bit value, and the values summed modulo 2^64, so
// that the sum does not depend on which thread, lane, block or worker tested
// which candidate. The same function runs on the device, in the lanes of the
// cpu build and on the host that recomputes it.
//
// The mix is two 32-bit streams over the words k0, k1, r0 .. r(W-1), one
// stepping h = (h ^ x) * odd, h ^= h >> 16, the other h = (h + x) * odd,
// each closed by a round of shifts and a product that spreads every bit over
// the word. Every step is a bijection of h and of x, so changing any one
// word of one candidate changes both halves of its value, and with it the
// sum, for certain; the shift keeps changes of the top bits of two words
// from cancelling. It costs two products per word, well below 1% of the
// fastest kernel's test.
#pragma once

#include "kernels/wide_int.h"
#include "kernels/word_ops.h"

// Both halves of the mix, lane by lane.
template <typename Word>
struct residue_mix {
  Word low;
  Word high;
};

template <typename Word>
RUZO_INLINE void residue_mix_step(residue_mix<Word> &h, Word x)
{
  h.low = (h.low ^ x) * Word(0x9e3779b1u);
  h.low ^= h.low >> 16;
  h.high = (h.high + x) * Word(0x85ebca77u);
}

template <int W, typename Word>
RUZO_INLINE residue_mix<Word> mix_residue(const wide_int<2, Word> &k, const wide_int<W, Word> &residue)
{
  residue_mix<Word> h{Word(0x243f6a88u), Word(0xb7e15162u)};
  residue_mix_step(h, k.w[0]);
  residue_mix_step(h, k.w[1]);
  RUZO_UNROLL
  for (int i = 0; i < W; ++i) residue_mix_step(h, residue.w[i]);
  h.low = h.low * Word(0xc2b2ae3du);
  h.low ^= h.low >> 13;
  h.high ^= h.high >> 16;
  h.high = h.high * Word(0x27d4eb2fu);
  h.high ^= h.high >> 13;
  return h;
}

// The sum of the values of lanes 0 .. valid - 1, added as vectors.
template <typename Word>
RUZO_INLINE unsigned long long residue_mix_sum(const residue_mix<Word> &h, unsigned valid)
{
  const Word mask = lanes_below(Word(0), valid);
  return (lane_sum(h.high & mask) << 32) + lane_sum(h.low & mask);
}


// The sum of the mixes of an item's lanes 0 .. valid - 1, as the frame adds
// them. Out of line on the cpu build: inlined into the testing loop, it made
// the compiler lay out some kernels' exponentiation worse (15% slower for
// one of them).
template <int W, typename Word>
#if defined(__CUDACC__)
__device__ __forceinline__
#else
__attribute__((noinline))
#endif
unsigned long long item_mix_sum(const wide_int<2, Word> &k, const wide_int<W, Word> &residue, unsigned valid)
{
  return residue_mix_sum(mix_residue(k, residue), valid);
}
