// One row of a schoolbook product: acc += x * b * 2^(32 col), as a chain of
// low halves followed by a chain of high halves. Every product, square and
// reduction is built from these rows.
#pragma once

#include "kernels/wide_shift.h"

// The low half of x * b[j] lands in column col + j for j in lo_first..last,
// the high half in column col + j + 1 for j in hi_first..last; columns from
// AccW up are dropped (the result is then mod 2^(32 AccW)). With carry_out
// the low chain's carry goes into column col + last + 1. The caller
// guarantees that the high chain sends no carry out of its last column (it
// holds when the columns above the row were zero, as in every product here).
// col may be negative when lo_first and hi_first keep the columns in range.
template <int AccW, int BW, typename Word>
RUZO_INLINE void mad_row(wide_int<AccW, Word> &acc, Word x, const wide_int<BW, Word> &b, int col,
                         int lo_first, int hi_first, int last, bool carry_out = true)
{
  carry_flag<Word> cf{};
  const int lo_last = min_int(last, AccW - 1 - col);
  const bool lo_carry = carry_out && lo_last == last && col + last + 1 < AccW;
  RUZO_UNROLL
  for (int j = 0; j < BW; ++j) {
    if (j >= lo_first && j <= lo_last)
      acc.w[col + j] = mad_lo_link(cf, x, b.w[j], acc.w[col + j], j == lo_first, j == lo_last && !lo_carry);
  }
  if (lo_carry && lo_first <= lo_last) acc.w[col + last + 1] = __addc(cf, acc.w[col + last + 1], Word(0));

  const int hi_last = min_int(last, AccW - 2 - col);
  RUZO_UNROLL
  for (int j = 0; j < BW; ++j) {
    if (j >= hi_first && j <= hi_last)
      acc.w[col + j + 1] = mad_hi_link(cf, x, b.w[j], acc.w[col + j + 1], j == hi_first, j == hi_last);
  }
}
