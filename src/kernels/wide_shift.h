// Moving words of wide integers: truncation, zero extension and right shifts
// by a word offset plus a bit count (the Barrett step's t, the initial
// quotient q0).
#pragma once

#include "kernels/wide_int.h"
#include "kernels/word_ops.h"

RUZO_INLINE constexpr int min_int(int a, int b) { return a < b ? a : b; }
RUZO_INLINE constexpr int max_int(int a, int b) { return a > b ? a : b; }

// The low Out words of x, zero-extended when x is narrower.
template <int Out, int In, typename Word>
RUZO_INLINE wide_int<Out, Word> resize(const wide_int<In, Word> &x)
{
  wide_int<Out, Word> r;
  RUZO_UNROLL
  for (int i = 0; i < Out; ++i) r.w[i] = i < In ? x.w[i] : Word(0);
  return r;
}

// floor(x / 2^(32 * WordShift + bits)) mod 2^(32 * Out), for bits in 0..31.
// Each word is one funnel shift of two neighbours, so no shift count reaches
// 32 (a plain x << (32 - bits) would be undefined for bits = 0).
template <int Out, int WordShift, int In, typename Word>
RUZO_INLINE wide_int<Out, Word> shift_right_bits(const wide_int<In, Word> &x, unsigned bits)
{
  wide_int<Out, Word> r;
  RUZO_UNROLL
  for (int i = 0; i < Out; ++i) {
    const int lo = WordShift + i;
    const Word lo_word = lo < In ? x.w[lo] : Word(0);
    const Word hi_word = lo + 1 < In ? x.w[lo + 1] : Word(0);
    r.w[i] = funnel_shift_right(lo_word, hi_word, bits);
  }
  return r;
}
