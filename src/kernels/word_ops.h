// Word primitives of the wide-integer arithmetic: add, subtract and
// multiply-add with a carry flag, plus the shifts and counts the kernels use.
//
// On the device each is one instruction and the flag is the hardware carry
// bit. On the host the flag is a carry_flag object that the caller declares
// in its chain and passes to every link, so it lives in a register and the
// compiler sees the whole chain. The device ignores the object; both give the
// same values. A chain starts with a _cc form, continues with c_cc forms and
// ends with a c form; nothing else that touches the flag may sit in between.
#pragma once

#include "gpu/device.h"

#if !defined(__CUDA_ARCH__)
#include <cstdint>
#endif

#define RUZO_INLINE __host__ __device__ __forceinline__

// Loops over widths have compile-time trip counts; unrolling them turns every
// index into a constant, so each word of a wide integer stays in a register.
#if defined(__CUDACC__)
#define RUZO_UNROLL _Pragma("unroll")
#else
#define RUZO_UNROLL _Pragma("GCC unroll 64")
#endif

template <typename Word>
struct carry_flag {
  Word bit;  // 0 or 1; only the host reads it
};

using carry = carry_flag<unsigned>;

// Candidates one word carries side by side: 1 for the plain word, one per
// lane for the lane word of the cpu build.
template <typename Word>
inline constexpr int lanes_of = 1;

#if defined(__CUDA_ARCH__)

#define RUZO_CC_OP2(name, op)                                               \
  __device__ __forceinline__ unsigned name(carry &, unsigned a, unsigned b) \
  {                                                                         \
    unsigned r;                                                             \
    asm volatile(op " %0, %1, %2;" : "=r"(r) : "r"(a), "r"(b));             \
    return r;                                                               \
  }
#define RUZO_CC_OP3(name, op)                                                           \
  __device__ __forceinline__ unsigned name(carry &, unsigned a, unsigned b, unsigned c) \
  {                                                                                     \
    unsigned r;                                                                         \
    asm volatile(op " %0, %1, %2, %3;" : "=r"(r) : "r"(a), "r"(b), "r"(c));             \
    return r;                                                                           \
  }

RUZO_CC_OP2(__add_cc, "add.cc.u32")
RUZO_CC_OP2(__addc_cc, "addc.cc.u32")
RUZO_CC_OP2(__addc, "addc.u32")
RUZO_CC_OP2(__sub_cc, "sub.cc.u32")
RUZO_CC_OP2(__subc_cc, "subc.cc.u32")
RUZO_CC_OP2(__subc, "subc.u32")
RUZO_CC_OP3(__umad32_cc, "mad.lo.cc.u32")
RUZO_CC_OP3(__umad32c, "madc.lo.u32")
RUZO_CC_OP3(__umad32c_cc, "madc.lo.cc.u32")
RUZO_CC_OP3(__umad32hi_cc, "mad.hi.cc.u32")
RUZO_CC_OP3(__umad32hic, "madc.hi.u32")
RUZO_CC_OP3(__umad32hic_cc, "madc.hi.cc.u32")

#undef RUZO_CC_OP2
#undef RUZO_CC_OP3

__device__ __forceinline__ unsigned __umul32(unsigned a, unsigned b) { return a * b; }
__device__ __forceinline__ unsigned __umul32hi(unsigned a, unsigned b) { return __umulhi(a, b); }
__device__ __forceinline__ unsigned __umad32(unsigned a, unsigned b, unsigned c) { return a * b + c; }
__device__ __forceinline__ unsigned __umad32hi(unsigned a, unsigned b, unsigned c)
{
  return __umulhi(a, b) + c;
}
__device__ __forceinline__ unsigned ___clz(unsigned x) { return __clz(x); }
__device__ __forceinline__ unsigned ___popcnt(unsigned x) { return __popc(x); }

// Low word of (hi:lo) >> n, n in 0..31.
__device__ __forceinline__ unsigned funnel_shift_right(unsigned lo, unsigned hi, unsigned n)
{
  return __funnelshift_r(lo, hi, n);
}
// x << n and x >> n for n in 0..32; a count of 32 gives 0.
__device__ __forceinline__ unsigned shift_left_word(unsigned x, unsigned n)
{
  return __funnelshift_lc(0u, x, n);
}
__device__ __forceinline__ unsigned shift_right_word(unsigned x, unsigned n)
{
  return __funnelshift_rc(x, 0u, n);
}

#else  // host: 64-bit arithmetic with the flag in the carry object

inline unsigned __add_cc(carry &cf, unsigned a, unsigned b)
{
  uint64_t s = uint64_t(a) + b;
  cf.bit = unsigned(s >> 32);
  return unsigned(s);
}
inline unsigned __addc_cc(carry &cf, unsigned a, unsigned b)
{
  uint64_t s = uint64_t(a) + b + cf.bit;
  cf.bit = unsigned(s >> 32);
  return unsigned(s);
}
inline unsigned __addc(carry &cf, unsigned a, unsigned b) { return a + b + cf.bit; }

inline unsigned __sub_cc(carry &cf, unsigned a, unsigned b)
{
  uint64_t d = uint64_t(a) - b;
  cf.bit = unsigned(d >> 63);
  return unsigned(d);
}
inline unsigned __subc_cc(carry &cf, unsigned a, unsigned b)
{
  uint64_t d = uint64_t(a) - b - cf.bit;
  cf.bit = unsigned(d >> 63);
  return unsigned(d);
}
inline unsigned __subc(carry &cf, unsigned a, unsigned b) { return a - b - cf.bit; }

inline unsigned __umul32(unsigned a, unsigned b) { return a * b; }
inline unsigned __umul32hi(unsigned a, unsigned b) { return unsigned((uint64_t(a) * b) >> 32); }

inline unsigned __umad32(unsigned a, unsigned b, unsigned c) { return a * b + c; }
inline unsigned __umad32_cc(carry &cf, unsigned a, unsigned b, unsigned c) { return __add_cc(cf, a * b, c); }
inline unsigned __umad32c(carry &cf, unsigned a, unsigned b, unsigned c) { return a * b + c + cf.bit; }
inline unsigned __umad32c_cc(carry &cf, unsigned a, unsigned b, unsigned c)
{
  return __addc_cc(cf, a * b, c);
}

inline unsigned __umad32hi(unsigned a, unsigned b, unsigned c) { return __umul32hi(a, b) + c; }
inline unsigned __umad32hi_cc(carry &cf, unsigned a, unsigned b, unsigned c)
{
  return __add_cc(cf, __umul32hi(a, b), c);
}
inline unsigned __umad32hic(carry &cf, unsigned a, unsigned b, unsigned c)
{
  return __umul32hi(a, b) + c + cf.bit;
}
inline unsigned __umad32hic_cc(carry &cf, unsigned a, unsigned b, unsigned c)
{
  return __addc_cc(cf, __umul32hi(a, b), c);
}

inline unsigned ___clz(unsigned x) { return x == 0 ? 32u : unsigned(__builtin_clz(x)); }
inline unsigned ___popcnt(unsigned x) { return unsigned(__builtin_popcount(x)); }

inline unsigned funnel_shift_right(unsigned lo, unsigned hi, unsigned n)
{
  return unsigned(((uint64_t(hi) << 32) | lo) >> n);
}
inline unsigned shift_left_word(unsigned x, unsigned n) { return unsigned(uint64_t(x) << n); }
inline unsigned shift_right_word(unsigned x, unsigned n) { return unsigned(uint64_t(x) >> n); }

#endif

// A lane mask of a == b: all ones where equal, else 0. Verdicts over lanes
// are formed from such masks with & and |, never with branches.
RUZO_INLINE unsigned equal_mask(unsigned a, unsigned b) { return 0u - unsigned(a == b); }

// Lane i of a word and of a wide integer; the plain word has lane 0 only.
RUZO_INLINE unsigned word_lane(unsigned x, int) { return x; }
RUZO_INLINE void set_word_lane(unsigned *x, int, unsigned value) { *x = value; }
// The sum of the lanes, without wrapping.
RUZO_INLINE unsigned long long lane_sum(unsigned x) { return x; }
// A lane mask of the lanes below `count` (the first argument picks the word).
RUZO_INLINE unsigned lanes_below(unsigned, unsigned count) { return count > 0 ? ~0u : 0u; }

// One link of a chain at a compile-time position (the flags fold away once
// the caller's loop is unrolled): the first link only sets the flag, the last
// only reads it, a lone link does neither.
template <typename Word>
RUZO_INLINE Word add_link(carry_flag<Word> &cf, Word a, Word b, bool first, bool last)
{
  if (first) return last ? Word(a + b) : __add_cc(cf, a, b);
  return last ? __addc(cf, a, b) : __addc_cc(cf, a, b);
}

template <typename Word>
RUZO_INLINE Word sub_link(carry_flag<Word> &cf, Word a, Word b, bool first, bool last)
{
  if (first) return last ? Word(a - b) : __sub_cc(cf, a, b);
  return last ? __subc(cf, a, b) : __subc_cc(cf, a, b);
}

// acc + lo(a * b) with the flag.
template <typename Word>
RUZO_INLINE Word mad_lo_link(carry_flag<Word> &cf, Word a, Word b, Word acc, bool first, bool last)
{
  if (first) return last ? __umad32(a, b, acc) : __umad32_cc(cf, a, b, acc);
  return last ? __umad32c(cf, a, b, acc) : __umad32c_cc(cf, a, b, acc);
}

// acc + hi(a * b) with the flag.
template <typename Word>
RUZO_INLINE Word mad_hi_link(carry_flag<Word> &cf, Word a, Word b, Word acc, bool first, bool last)
{
  if (first) return last ? __umad32hi(a, b, acc) : __umad32hi_cc(cf, a, b, acc);
  return last ? __umad32hic(cf, a, b, acc) : __umad32hic_cc(cf, a, b, acc);
}
