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

#if !defined(__CUDACC__)
#include <vector>
#endif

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



// What the frame's testing loop keeps of each item for the checksum: keep()
// returns the item's share of the sum, and sum_kept() the rest once the
// block's items are done.
#if defined(__CUDACC__)
// On the device the item's mixes are added at once, in registers.
template <int W, typename Word>
struct item_checksums {
  __device__ explicit item_checksums(unsigned) {}
  __device__ unsigned long long keep(unsigned, const wide_int<2, Word> &k, const wide_int<W, Word> &residue,
                                     unsigned valid) const
  {
    return residue_mix_sum(mix_residue(k, residue), valid);
  }
  __device__ unsigned long long sum_kept(unsigned, unsigned) const { return 0; }
};
#else
// On the cpu build the loop only stores each item's k and residue, and a pass
// after the block's items mixes them: with the mix in the loop, g++ laid out
// some kernels' exponentiation up to 20% slower. The store is the block's
// worker's; items that other workers run write their own slots of it.
template <int W, typename Word>
struct item_checksums {
  struct kept_item {
    wide_int<2, Word> k;
    wide_int<W, Word> residue;
  };
  kept_item *kept;

  explicit item_checksums(unsigned items)
  {
    static thread_local std::vector<kept_item> store;
    if (store.size() < items) store.resize(items);
    kept = store.data();
  }
  unsigned long long keep(unsigned item, const wide_int<2, Word> &k, const wide_int<W, Word> &residue,
                          unsigned) const
  {
    kept[item] = kept_item{k, residue};
    return 0;
  }
  // The items' lanes below `total` candidates of the block.
  unsigned long long sum_kept(unsigned items, unsigned total) const
  {
    unsigned long long sum = 0;
    for (unsigned item = 0; item < items; ++item)
      sum += residue_mix_sum(mix_residue(kept[item].k, kept[item].residue), total - item * lanes_of<Word>);
    return sum;
  }
};
#endif
