// Squares: res = a^2 in R = 2N words, or in R = 2N - 1 words without the top
// word (neither its products nor the carry into it), which is exact when
// a < 2^(32 N - 16).
//
// Two methods give the same value. Doubling the cross products: each a_i a_j
// (i < j) once, the sum doubled by one carry chain, then the squares a_i^2
// added. Doubling the operand: the cross products are formed against 2a, so
// no pass over the partial result is needed; row i multiplies a_i by the words
// of 2a above word i, whose lowest word lacks the carry from a_i.
#pragma once

#include "kernels/mad_row.h"

enum square_method { square_double_cross_products, square_double_operand };

// acc += a_i^2 * 2^(64 i) for every i, one chain over all R columns.
template <int R, int N, typename Word>
RUZO_INLINE void add_word_squares(wide_int<R, Word> &acc, const wide_int<N, Word> &a)
{
  carry_flag<Word> cf{};
  RUZO_UNROLL
  for (int c = 0; c < R; ++c) {
    const Word ai = a.w[c / 2];
    acc.w[c] = c % 2 == 0 ? mad_lo_link(cf, ai, ai, acc.w[c], c == 0, c == R - 1)
                          : mad_hi_link(cf, ai, ai, acc.w[c], c == 0, c == R - 1);
  }
}

template <square_method Method, int R, int N, typename Word>
RUZO_INLINE void square(wide_int<R, Word> *res, const wide_int<N, Word> &a)
{
  static_assert(R == 2 * N || R == 2 * N - 1, "a full or a truncated square");
  wide_int<R, Word> acc{};
  if (Method == square_double_cross_products) {
    RUZO_UNROLL
    for (int i = 0; i < N - 1; ++i) mad_row(acc, a.w[i], a, i, i + 1, i + 1, N - 1);
    carry_flag<Word> cf{};
    RUZO_UNROLL
    for (int c = 0; c < R; ++c) acc.w[c] = add_link(cf, acc.w[c], acc.w[c], c == 0, c == R - 1);
  } else {
    // Word j of 2a with the top bit of word j - 1 shifted in; word N holds
    // the top bit of a.
    wide_int<N + 1, Word> twice;
    twice.w[0] = a.w[0] << 1;
    RUZO_UNROLL
    for (int j = 1; j < N; ++j) twice.w[j] = (a.w[j] << 1) | (a.w[j - 1] >> 31);
    twice.w[N] = a.w[N - 1] >> 31;
    RUZO_UNROLL
    for (int i = 0; i < N - 1; ++i) {
      wide_int<N + 1, Word> row = twice;
      row.w[i + 1] = a.w[i + 1] << 1;
      mad_row(acc, a.w[i], row, i, i + 1, i + 1, N);
    }
  }
  add_word_squares(acc, a);
  *res = acc;
}

// The method each width uses in the kernels: the 192-bit squares double the
// operand.
template <int N>
struct square_method_for {
  static constexpr square_method value = N == 6 ? square_double_operand : square_double_cross_products;
};

template <int R, int N, typename Word>
RUZO_INLINE void square(wide_int<R, Word> *res, const wide_int<N, Word> &a)
{
  square<square_method_for<N>::value>(res, a);
}

RUZO_INLINE void square_96_192(int192 *res, int96 a) { square(res, a); }
// The truncated 96-bit square keeps the int192 result type; its top word is 0.
RUZO_INLINE void square_96_160(int192 *res, int96 a)
{
  int160 r;
  square(&r, a);
  *res = resize<6>(r);
}
RUZO_INLINE void square_128_256(int256 *res, int128 a) { square(res, a); }
RUZO_INLINE void square_128_224(int224 *res, int128 a) { square(res, a); }
RUZO_INLINE void square_160_320(int320 *res, int160 a) { square(res, a); }
RUZO_INLINE void square_160_288(int288 *res, int160 a) { square(res, a); }
RUZO_INLINE void square_192_384(int384 *res, int192 a) { square(res, a); }
RUZO_INLINE void square_192_352(int352 *res, int192 a) { square(res, a); }
RUZO_INLINE void old_straightforward_square_192_384(int384 *res, int192 a)
{
  square<square_double_cross_products>(res, a);
}
RUZO_INLINE void old_straightforward_square_192_352(int352 *res, int192 a)
{
  square<square_double_cross_products>(res, a);
}
RUZO_INLINE void square_224_448(int448 *res, int224 a) { square(res, a); }
RUZO_INLINE void square_224_416(int416 *res, int224 a) { square(res, a); }
RUZO_INLINE void square_256_512(int512 *res, int256 a) { square(res, a); }
RUZO_INLINE void square_256_480(int480 *res, int256 a) { square(res, a); }
