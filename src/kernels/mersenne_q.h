// Candidate factors of MMp = 2^(2^p - 1) - 1 from their multiplier k:
// q = 2k (2^p - 1) + 1 = k 2^(p+1) - m with m = 2k - 1, for k < 2^63 (so that
// 2k and m fit two words). k 2^(p+1) is k shifted by r = (p + 1) mod 32 bits
// and placed at word w = (p + 1) / 32; q follows with one borrow chain.
//
// The split form keeps q as m and nk = -(k 2^r) mod 2^(32 NkW) instead of
// its words, so that a multiple qq q costs products with m and nk only:
// -qq q = qq m + qq nk 2^(32 w) mod 2^(32 (w + NkW)).
#pragma once

#include "kernels/wide_shift.h"

// Words of k 2^r that land at words w, w + 1, w + 2 of k 2^(p+1).
template <int P, typename Word>
struct mersenne_k_shifted {
  static constexpr int word = (P + 1) / 32;
  static constexpr int bits = (P + 1) % 32;
  Word w[3];

  RUZO_INLINE mersenne_k_shifted(Word k_lo, Word k_hi)
  {
    if constexpr (bits == 0) {
      w[0] = k_lo, w[1] = k_hi, w[2] = Word(0);
    } else {
      w[0] = k_lo << bits;
      w[1] = (k_hi << bits) | (k_lo >> (32 - bits));
      w[2] = k_hi >> (32 - bits);
    }
  }
};

// 2k in two words.
template <typename Word>
RUZO_INLINE wide_int<2, Word> mersenne_two_k(Word k_lo, Word k_hi)
{
  return wide_int<2, Word>{{k_lo << 1, (k_hi << 1) | (k_lo >> 31)}};
}

// q = k 2^(p+1) + 1 - 2k in W words; words of k 2^(p+1) from W up are dropped
// (they are zero for every q of the kernel's range).
template <int P, int W, typename Word>
RUZO_INLINE wide_int<W, Word> mersenne_q(Word k_lo, Word k_hi)
{
  using shifted = mersenne_k_shifted<P, Word>;
  static_assert(shifted::word >= 1, "word 0 of k 2^(p+1) is zero, so the +1 lands there alone");
  const shifted x(k_lo, k_hi);
  const wide_int<2, Word> two_k = mersenne_two_k(k_lo, k_hi);
  carry_flag<Word> cf{};
  wide_int<W, Word> q;
  RUZO_UNROLL
  for (int i = 0; i < W; ++i) {
    const int j = i - shifted::word;
    const Word high = j >= 0 && j < 3 ? x.w[j] : Word(0);
    const Word minuend = i == 0 ? Word(1) : high;
    const Word subtrahend = i < 2 ? two_k.w[i] : Word(0);
    q.w[i] = sub_link(cf, minuend, subtrahend, i == 0, i == W - 1);
  }
  return q;
}

template <int P, int NkW, typename Word>
struct mersenne_split {
  static constexpr int nk_word = (P + 1) / 32;  // w, where nk 2^(32 w) enters
  wide_int<2, Word> m;                          // 2k - 1
  wide_int<NkW, Word> nk;                       // -(k 2^r) mod 2^(32 NkW)
};

template <int P, int NkW, typename Word>
RUZO_INLINE mersenne_split<P, NkW, Word> mersenne_split_form(Word k_lo, Word k_hi)
{
  static_assert(NkW == 2 || NkW == 3, "k 2^r has at most three words");
  mersenne_split<P, NkW, Word> s;
  const wide_int<2, Word> two_k = mersenne_two_k(k_lo, k_hi);
  carry_flag<Word> cf{};
  s.m.w[0] = sub_link(cf, two_k.w[0], Word(1), true, false);
  s.m.w[1] = sub_link(cf, two_k.w[1], Word(0), false, true);
  const mersenne_k_shifted<P, Word> x(k_lo, k_hi);
  carry_flag<Word> bf{};
  RUZO_UNROLL
  for (int i = 0; i < NkW; ++i) s.nk.w[i] = sub_link(bf, Word(0), x.w[i], i == 0, i == NkW - 1);
  return s;
}
