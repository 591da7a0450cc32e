// Candidates q = k 2^n + 1 of the Fermat kernels. A kernel serves one range
// n = 32 J .. 32 J + 31, so with r = n - 32 J the bits of k 2^r fill words
// J .. J + 2 of q and every word below J is zero except the 1 in word 0.
#pragma once

#include "kernels/wide_shift.h"

// k 2^r in three words, r in 0..31; a shift by 32 gives 0, so r = 0 leaves
// k in the low two words.
template <typename Word>
RUZO_INLINE wide_int<3, Word> shifted_k(Word k_lo, Word k_hi, unsigned r)
{
  wide_int<3, Word> s;
  s.w[0] = shift_left_word(k_lo, r);
  s.w[1] = shift_left_word(k_hi, r) + shift_right_word(k_lo, 32 - r);
  s.w[2] = shift_right_word(k_hi, 32 - r);
  return s;
}

// q in W words from k 2^r. A word of k 2^r that falls above word W - 1 is
// zero for every q the kernel admits. For J = 0 the 1 lands on the low word
// of k 2^r, whose bit 0 is clear for every n from 1 up.
template <int W, int J, typename Word>
RUZO_INLINE wide_int<W, Word> fermat_q(const wide_int<3, Word> &ks)
{
  static_assert(J < W, "k starts inside q");
  wide_int<W, Word> q;
  RUZO_UNROLL
  for (int i = 0; i < W; ++i) q.w[i] = i >= J && i < J + 3 ? ks.w[i - J] : Word(0);
  q.w[0] = q.w[0] + Word(1);
  return q;
}

// a = q - 1 (q divides F_(n-2)) or a = 1 (q divides a smaller Fermat
// number), for a fully reduced residue a; a lane mask. q - 1 is q with word 0
// one less; word 0 of q is odd, so no borrow reaches word 1.
template <int W, typename Word>
RUZO_INLINE Word is_fermat_factor_residue(const wide_int<W, Word> &a, const wide_int<W, Word> &q)
{
  Word off_minus_one = a.w[0] ^ (q.w[0] - Word(1));
  Word off_one = a.w[0] ^ Word(1);
  RUZO_UNROLL
  for (int i = 1; i < W; ++i) {
    off_minus_one |= a.w[i] ^ q.w[i];
    off_one |= a.w[i];
  }
  return equal_mask(off_minus_one, Word(0)) | equal_mask(off_one, Word(0));
}
