// Single-precision estimates that drive the division and the final
// reduction: the float of a few words of a remainder, and ft, the estimate of
// 2^(32 (W - 2)) / f from the two top words of f. The numerator
// 1 - 5 * 2^-24 makes every estimate derived from ft fall slightly short of
// the true quotient, never above it.
#pragma once

#include <cmath>

#include "kernels/wide_int.h"
#include "kernels/word_ops.h"

// Single-precision operations with the device's rounding, under names that
// also exist in the host pass of the cuda build (which compiles but never
// runs kernel arithmetic, and has no device intrinsics).
#if defined(__CUDA_ARCH__) || !defined(__CUDACC__)
RUZO_INLINE float fma_rn(float a, float b, float c) { return __fmaf_rn(a, b, c); }
RUZO_INLINE float mul_rn(float a, float b) { return __fmul_rn(a, b); }
RUZO_INLINE float div_rn(float a, float b) { return __fdiv_rn(a, b); }
RUZO_INLINE float to_float_rn(unsigned x) { return __uint2float_rn(x); }
RUZO_INLINE unsigned to_word_rz(float x) { return __float2uint_rz(x); }
#else
inline float fma_rn(float a, float b, float c) { return std::fmaf(a, b, c); }
inline float mul_rn(float a, float b) { return a * b; }
inline float div_rn(float a, float b) { return a / b; }
inline float to_float_rn(unsigned x) { return float(x); }
inline unsigned to_word_rz(float x)
{
  return !(x > 0.0f) ? 0u : x >= 4294967296.0f ? 0xffffffffu : unsigned(x);
}
#endif

// The float type that goes with a word type.
template <typename Word>
struct real_of;
template <>
struct real_of<unsigned> {
  using type = float;
};

// float(x.w[hi]) * 2^(32 (hi - lo)) + ... + float(x.w[lo]), one fused
// multiply-add per lower word, each rounded to nearest; 0 when lo > hi.
template <int N, typename Word>
RUZO_INLINE typename real_of<Word>::type float_of_words(const wide_int<N, Word> &x, int lo, int hi)
{
  typename real_of<Word>::type r = 0.0f;
  RUZO_UNROLL
  for (int i = N - 1; i >= 0; --i) {
    if (i == hi) r = to_float_rn(x.w[i]);
    if (i < hi && i >= lo) r = fma_rn(r, 4294967296.0f, to_float_rn(x.w[i]));
  }
  return r;
}

// ft for f of W >= 2 words; W is the width of f's type, not of its value.
template <int W, typename Word>
RUZO_INLINE typename real_of<Word>::type reciprocal_estimate(const wide_int<W, Word> &f)
{
  static_assert(W >= 2, "ft reads the two top words");
  const float numerator = 0.99999970197677612f;  // 1 - 5 * 2^-24, 0x3F7FFFFB
  return div_rn(numerator, float_of_words(f, W - 2, W - 1));
}
