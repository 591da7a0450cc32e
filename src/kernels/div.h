// Long division res = floor(D / f) driven by the float reciprocal estimate ft
// of f: one float multiply per quotient digit, digits 20 bits apart, each
// estimated from the two or three remainder words that can still be nonzero.
// Because ft undershoots, no digit exceeds the true one, the remainder stays
// nonnegative and below 2f after the last digit, and one comparison finishes.
// The kernels use it once per candidate for the Barrett constant u.
#pragma once

#include "kernels/mad_row.h"
#include "kernels/reciprocal.h"

// Digits of a quotient of QW words; digit j (1-based) is worth 2^P with
// P = ..., 75, 55, 35, 15, 0, the last digit 0.
RUZO_INLINE constexpr int div_digit_count(int qw)
{
  return qw == 3 ? 5 : qw == 4 ? 7 : qw == 5 ? 9 : qw == 6 ? 10 : qw == 7 ? 12 : 13;
}
RUZO_INLINE constexpr int div_digit_position(int digits, int j)
{
  return j == digits ? 0 : 15 + 20 * (digits - 1 - j);
}

// Q += digit * 2^P, one add chain from the word that holds bit P.
template <int QW, typename Word>
RUZO_INLINE void add_digit(wide_int<QW, Word> &q, Word digit, int p)
{
  const int base = p / 32;
  const int r = p % 32;
  const Word lo = digit << r;
  const Word hi = r == 0 ? Word(0) : digit >> (32 - r);
  carry_flag<Word> cf{};
  RUZO_UNROLL
  for (int i = 0; i < QW; ++i) {
    if (i >= base)
      q.w[i] = add_link(cf, q.w[i], i == base ? lo : i == base + 1 ? hi : Word(0), i == base, i == QW - 1);
  }
}

// R -= digit * f * 2^P in words P/32 .. P/32 + W, the highest word the
// remainder can occupy afterwards; the words above are zero from here on.
template <int RW, int W, typename Word>
RUZO_INLINE void subtract_digit_multiple(wide_int<RW, Word> &rem, Word digit, const wide_int<W, Word> &f,
                                         int p)
{
  const int base = p / 32;
  const int r = p % 32;
  wide_int<W + 1, Word> prod{};
  mad_row(prod, digit, f, 0, 0, 0, W - 1);
  carry_flag<Word> cf{};
  RUZO_UNROLL
  for (int i = 0; i <= W; ++i) {
    Word s = prod.w[i];
    if (r != 0) s = i == 0 ? prod.w[0] << r : funnel_shift_right(prod.w[i - 1], prod.w[i], 32 - r);
    rem.w[base + i] = sub_link(cf, rem.w[base + i], s, i == 0, i == W);
  }
}

template <int QW, int DW, int W, typename Word>
RUZO_INLINE void div(wide_int<QW, Word> *res, const wide_int<DW, Word> &dividend, const wide_int<W, Word> &f,
                     typename real_of<Word>::type ft)
{
  constexpr int digits = div_digit_count(QW);
  constexpr int e = 32 * (W - 2);  // ft is about 2^e / f
  constexpr int RW = max_int(DW, div_digit_position(digits, 1) / 32 + W + 1);
  wide_int<RW, Word> rem = resize<RW>(dividend);
  wide_int<QW, Word> q{};
  RUZO_UNROLL
  for (int j = 1; j <= digits; ++j) {
    const int p = div_digit_position(digits, j);
    const int t = p + e;
    const int lo = (t + 31) / 32;
    const int hi = j == 1 ? DW - 1 : W + div_digit_position(digits, j - 1) / 32;
    typename real_of<Word>::type x = float_of_words(rem, lo, hi);  // about rem / 2^(32 lo)
    if (32 * lo > t) x = mul_rn(x, float(1u << (32 * lo - t)));
    const Word digit = to_word_rz(mul_rn(x, ft));
    add_digit(q, digit, p);
    subtract_digit_multiple(rem, digit, f, p);
  }
  // 0 <= rem < 2f in words 0 .. W; word W counts when f is near 2^(32 W).
  carry_flag<Word> cf{};
  RUZO_UNROLL
  for (int i = 0; i <= W; ++i) (void)sub_link(cf, rem.w[i], i < W ? f.w[i] : Word(0), i == 0, false);
  const Word one_if_ge = __subc(cf, Word(0), Word(0)) + Word(1);
  add_digit(q, one_if_ge, 0);
  *res = q;
}

RUZO_INLINE void div_160_96(int96 *res, int160 d, int96 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_192_96(int96 *res, int192 d, int96 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_224_96(int128 *res, int224 d, int96 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_224_128(int128 *res, int224 d, int128 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_256_128(int128 *res, int256 d, int128 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_288_128(int160 *res, int288 d, int128 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_288_160(int160 *res, int288 d, int160 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_320_160(int160 *res, int320 d, int160 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_352_160(int192 *res, int352 d, int160 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_352_192(int192 *res, int352 d, int192 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_384_192(int192 *res, int384 d, int192 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_416_192(int224 *res, int416 d, int192 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_416_224(int224 *res, int416 d, int224 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_448_224(int224 *res, int448 d, int224 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_480_224(int256 *res, int480 d, int224 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_480_256(int256 *res, int480 d, int256 f, float ft) { div(res, d, f, ft); }
RUZO_INLINE void div_512_256(int256 *res, int512 d, int256 f, float ft) { div(res, d, f, ft); }
