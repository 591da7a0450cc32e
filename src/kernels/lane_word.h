// The lane word of the cpu build: eight 32-bit words in one vector, so that
// one call of the wide arithmetic tests eight candidates at once. Every word
// primitive of word_ops.h, the float helpers of reciprocal.h and the
// operators the families use work lane by lane and give in each lane exactly
// the value the plain word gives; carry flags are lanes of 0 or 1, lane masks
// (cmp_ge, the borrow of __subc(cf, 0, 0)) lanes of 0 or all ones.
//
// The vectors are GCC vector extensions and compile for any x86-64; with
// AVX2 (RUZO_CPU_ARCH, see the top README) each operation is one or a few
// instructions on a 256-bit register and the high halves of the products
// come from vpmuludq, with FMA the fused multiply-add from vfmadd.
#pragma once

#if defined(__CUDACC__)
#error "lane words are host code of the cpu build"
#endif

#include <cmath>

#if defined(__AVX2__) || defined(__FMA__)
#include <immintrin.h>
#endif

#include "kernels/reciprocal.h"
#include "kernels/wide_int.h"
#include "kernels/word_ops.h"

constexpr int word_lanes = 8;

typedef unsigned lane_u32 __attribute__((vector_size(4 * word_lanes)));
typedef int lane_i32 __attribute__((vector_size(4 * word_lanes)));
typedef float lane_f32 __attribute__((vector_size(4 * word_lanes)));
typedef unsigned long long lane_u64 __attribute__((vector_size(8 * word_lanes)));

struct lane_word {
  lane_u32 v;

  lane_word() = default;
  // Every lane x, as Word(0), Word(1), ~Word(0) in the templates.
  RUZO_INLINE explicit lane_word(unsigned x) : v(lane_u32{} + x) {}
  RUZO_INLINE static lane_word of(lane_u32 v)
  {
    lane_word r;
    r.v = v;
    return r;
  }
  RUZO_INLINE unsigned lane(int i) const { return v[i]; }
};

using lane_carry = carry_flag<lane_word>;

template <>
inline constexpr int lanes_of<lane_word> = word_lanes;

// Lane by lane, modulo 2^32; counts are below 32.
RUZO_INLINE lane_word operator+(lane_word a, lane_word b) { return lane_word::of(a.v + b.v); }
RUZO_INLINE lane_word operator-(lane_word a, lane_word b) { return lane_word::of(a.v - b.v); }
RUZO_INLINE lane_word operator*(lane_word a, lane_word b) { return lane_word::of(a.v * b.v); }
RUZO_INLINE lane_word operator&(lane_word a, lane_word b) { return lane_word::of(a.v & b.v); }
RUZO_INLINE lane_word operator|(lane_word a, lane_word b) { return lane_word::of(a.v | b.v); }
RUZO_INLINE lane_word operator^(lane_word a, lane_word b) { return lane_word::of(a.v ^ b.v); }
RUZO_INLINE lane_word operator~(lane_word a) { return lane_word::of(~a.v); }
RUZO_INLINE lane_word operator<<(lane_word a, unsigned n) { return lane_word::of(a.v << n); }
RUZO_INLINE lane_word operator>>(lane_word a, unsigned n) { return lane_word::of(a.v >> n); }
RUZO_INLINE lane_word &operator-=(lane_word &a, lane_word b) { return a = a - b; }
RUZO_INLINE lane_word &operator^=(lane_word &a, lane_word b) { return a = a ^ b; }
RUZO_INLINE lane_word &operator|=(lane_word &a, lane_word b) { return a = a | b; }
// A lane mask: all ones where the lanes are equal.
RUZO_INLINE lane_word operator==(lane_word a, lane_word b) { return lane_word::of(lane_u32(a.v == b.v)); }
RUZO_INLINE lane_word equal_mask(lane_word a, lane_word b) { return a == b; }

RUZO_INLINE unsigned word_lane(lane_word x, int i) { return x.lane(i); }
RUZO_INLINE void set_word_lane(lane_word *x, int i, unsigned value) { x->v[i] = value; }
RUZO_INLINE lane_word lanes_below(lane_word, unsigned count)
{
  const lane_u32 index = {0, 1, 2, 3, 4, 5, 6, 7};
  return lane_word::of(lane_u32(index < count));
}
RUZO_INLINE unsigned long long lane_sum(lane_word x)
{
  const lane_u64 wide = __builtin_convertvector(x.v, lane_u64);
  unsigned long long sum = 0;
  for (int i = 0; i < word_lanes; ++i) sum += wide[i];
  return sum;
}

// --- products ---------------------------------------------------------------

// High words of the 64-bit products. AVX2 multiplies the even lanes, then the
// odd ones moved down, and interleaves the high halves.
RUZO_INLINE lane_u32 lane_mul_hi(lane_u32 a, lane_u32 b)
{
#if defined(__AVX2__)
  const __m256i x = __m256i(a), y = __m256i(b);
  const __m256i even = _mm256_mul_epu32(x, y);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(y, 32));
  return lane_u32(_mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xaa));
#else
  const lane_u64 p = __builtin_convertvector(a, lane_u64) * __builtin_convertvector(b, lane_u64);
  return __builtin_convertvector(p >> 32, lane_u32);
#endif
}

// --- carry chains ---------------------------------------------------------------

// The carry out of the top bit of s = a + b (+ carry in): both top bits set,
// or one of them with no carry into the top bit (its sum bit clear).
RUZO_INLINE lane_u32 lane_carry_of(lane_u32 a, lane_u32 b, lane_u32 s)
{
  return ((a & b) | ((a | b) & ~s)) >> 31;
}
// The borrow out of d = a - b (- borrow in), likewise.
RUZO_INLINE lane_u32 lane_borrow_of(lane_u32 a, lane_u32 b, lane_u32 d)
{
  return ((~a & b) | ((~a | b) & d)) >> 31;
}

// a + b + c with the carry into cf, c a lane of 0 or 1.
RUZO_INLINE lane_word lane_add_cc(lane_carry &cf, lane_u32 a, lane_u32 b, lane_u32 c)
{
  const lane_u32 s = a + b + c;
  cf.bit.v = lane_carry_of(a, b, s);
  return lane_word::of(s);
}
RUZO_INLINE lane_word lane_sub_cc(lane_carry &cf, lane_u32 a, lane_u32 b, lane_u32 c)
{
  const lane_u32 d = a - b - c;
  cf.bit.v = lane_borrow_of(a, b, d);
  return lane_word::of(d);
}

RUZO_INLINE lane_word __add_cc(lane_carry &cf, lane_word a, lane_word b)
{
  return lane_add_cc(cf, a.v, b.v, lane_u32{});
}
RUZO_INLINE lane_word __addc_cc(lane_carry &cf, lane_word a, lane_word b)
{
  return lane_add_cc(cf, a.v, b.v, cf.bit.v);
}
RUZO_INLINE lane_word __addc(lane_carry &cf, lane_word a, lane_word b)
{
  return lane_word::of(a.v + b.v + cf.bit.v);
}

RUZO_INLINE lane_word __sub_cc(lane_carry &cf, lane_word a, lane_word b)
{
  return lane_sub_cc(cf, a.v, b.v, lane_u32{});
}
RUZO_INLINE lane_word __subc_cc(lane_carry &cf, lane_word a, lane_word b)
{
  return lane_sub_cc(cf, a.v, b.v, cf.bit.v);
}
RUZO_INLINE lane_word __subc(lane_carry &cf, lane_word a, lane_word b)
{
  return lane_word::of(a.v - b.v - cf.bit.v);
}

RUZO_INLINE lane_word __umul32(lane_word a, lane_word b) { return a * b; }
RUZO_INLINE lane_word __umul32hi(lane_word a, lane_word b) { return lane_word::of(lane_mul_hi(a.v, b.v)); }

RUZO_INLINE lane_word __umad32(lane_word a, lane_word b, lane_word c)
{
  return lane_word::of(a.v * b.v + c.v);
}
RUZO_INLINE lane_word __umad32_cc(lane_carry &cf, lane_word a, lane_word b, lane_word c)
{
  return lane_add_cc(cf, a.v * b.v, c.v, lane_u32{});
}
RUZO_INLINE lane_word __umad32c(lane_carry &cf, lane_word a, lane_word b, lane_word c)
{
  return lane_word::of(a.v * b.v + c.v + cf.bit.v);
}
RUZO_INLINE lane_word __umad32c_cc(lane_carry &cf, lane_word a, lane_word b, lane_word c)
{
  return lane_add_cc(cf, a.v * b.v, c.v, cf.bit.v);
}

RUZO_INLINE lane_word __umad32hi(lane_word a, lane_word b, lane_word c)
{
  return lane_word::of(lane_mul_hi(a.v, b.v) + c.v);
}
RUZO_INLINE lane_word __umad32hi_cc(lane_carry &cf, lane_word a, lane_word b, lane_word c)
{
  return lane_add_cc(cf, lane_mul_hi(a.v, b.v), c.v, lane_u32{});
}
RUZO_INLINE lane_word __umad32hic(lane_carry &cf, lane_word a, lane_word b, lane_word c)
{
  return lane_word::of(lane_mul_hi(a.v, b.v) + c.v + cf.bit.v);
}
RUZO_INLINE lane_word __umad32hic_cc(lane_carry &cf, lane_word a, lane_word b, lane_word c)
{
  return lane_add_cc(cf, lane_mul_hi(a.v, b.v), c.v, cf.bit.v);
}

// --- shifts -----------------------------------------------------------------------

// Low word of (hi:lo) >> n, n in 0..31; hi moves up in two steps so that no
// count reaches 32.
RUZO_INLINE lane_word funnel_shift_right(lane_word lo, lane_word hi, unsigned n)
{
  return lane_word::of((lo.v >> n) | ((hi.v << 1) << (31 - n)));
}
// x << n and x >> n for n in 0..32; a count of 32 gives 0.
RUZO_INLINE lane_word shift_left_word(lane_word x, unsigned n) { return n < 32 ? x << n : lane_word(0); }
RUZO_INLINE lane_word shift_right_word(lane_word x, unsigned n) { return n < 32 ? x >> n : lane_word(0); }

// --- single precision ---------------------------------------------------------

struct lane_real {
  lane_f32 v;

  lane_real() = default;
  // Every lane x: the kernels mix float constants into lane expressions.
  RUZO_INLINE lane_real(float x) : v(lane_f32{} + x) {}
  RUZO_INLINE static lane_real of(lane_f32 v)
  {
    lane_real r;
    r.v = v;
    return r;
  }
  RUZO_INLINE float lane(int i) const { return v[i]; }
};

template <>
struct real_of<lane_word> {
  using type = lane_real;
};

// IEEE single precision with round to nearest in every lane, as the plain
// word's helpers (the build evaluates float in float, nothing fused).
RUZO_INLINE lane_real mul_rn(lane_real a, lane_real b) { return lane_real::of(a.v * b.v); }
RUZO_INLINE lane_real div_rn(lane_real a, lane_real b) { return lane_real::of(a.v / b.v); }
RUZO_INLINE lane_real fma_rn(lane_real a, lane_real b, lane_real c)
{
#if defined(__FMA__)
  return lane_real::of(lane_f32(_mm256_fmadd_ps(__m256(a.v), __m256(b.v), __m256(c.v))));
#else
  lane_real r;
  for (int i = 0; i < word_lanes; ++i) r.v[i] = std::fmaf(a.v[i], b.v[i], c.v[i]);
  return r;
#endif
}

// Rounded to nearest: both 16-bit halves convert exactly and the product by
// 2^16 is exact, so the sum rounds once.
RUZO_INLINE lane_real to_float_rn(lane_word x)
{
  const lane_f32 high = __builtin_convertvector(lane_i32(x.v >> 16), lane_f32);
  const lane_f32 low = __builtin_convertvector(lane_i32(x.v & 0xffffu), lane_f32);
  return lane_real::of(high * 65536.0f + low);
}

// Truncation toward zero that saturates as the device's does: NaN and
// negatives give 0, values from 2^32 up give 2^32 - 1. The signed
// conversion covers values below 2^31; from 2^31 up, x - 2^31 is exact.
RUZO_INLINE lane_word to_word_rz(lane_real x)
{
  const lane_i32 positive = x.v > 0.0f, saturated = x.v >= 4294967296.0f, high = x.v >= 2147483648.0f;
  lane_f32 in_range = high ? x.v - 2147483648.0f : x.v;
  in_range = positive & ~saturated ? in_range : lane_f32{};
  lane_u32 r = lane_u32(__builtin_convertvector(in_range, lane_i32)) + (lane_u32(high) & 0x80000000u);
  r |= lane_u32(saturated);
  return lane_word::of(r);
}

// --- lanes of wide integers ----------------------------------------------------

// Eight wide integers, x[i] in lane i.
template <int N>
wide_int<N, lane_word> pack_lanes(const wide_int<N> (&x)[word_lanes])
{
  wide_int<N, lane_word> r;
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < word_lanes; ++i) r.w[j].v[i] = x[i].w[j];
  return r;
}

template <int N>
wide_int<N> lane_of(const wide_int<N, lane_word> &x, int i)
{
  wide_int<N> r;
  for (int j = 0; j < N; ++j) r.w[j] = x.w[j].lane(i);
  return r;
}
