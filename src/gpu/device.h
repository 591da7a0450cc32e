// What kernel code includes. The cuda build gets the real built-ins; the cpu
// build gets stand-ins with the same meaning, run by the CPU executor.
#pragma once

#if defined(__CUDACC__)

#include <cuda_runtime.h>

#define RUZO_DYNAMIC_SHARED(type, name) extern __shared__ type name[]

#else  // the CPU executor

#include <cmath>
#include <cstdint>

// x87 arithmetic would round twice (to extended, then to float).
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "kernels need float arithmetic evaluated in float (SSE2 or equivalent)"
#endif

#define __global__
#define __device__
#define __host__
#define __forceinline__ inline __attribute__((always_inline))
#define __launch_bounds__(...)
// Every thread of a block runs on the same worker, so per-worker storage is
// block-shared storage.
#define __shared__ static thread_local

struct uint3 {
  unsigned x, y, z;
};

struct dim3 {
  unsigned x, y, z;
  constexpr dim3(unsigned x_ = 1, unsigned y_ = 1, unsigned z_ = 1) : x(x_), y(y_), z(z_) {}
};

// Set by the executor before it runs (or resumes) a thread of a block.
// __thread rather than thread_local: these need no dynamic initialisation,
// and for an extern thread_local the compiler would call an initialisation
// check on every read.
extern __thread uint3 threadIdx;
extern __thread uint3 blockIdx;
extern __thread dim3 blockDim;
extern __thread dim3 gridDim;

// __syncthreads waits for every thread of the block. __syncwarp waits for
// the lanes of the caller's warp (32 consecutive threads of the block) that
// its mask names and that have not finished, each calling __syncwarp with
// the same mask. Threads that disagree on their barriers end the process with
// a message naming them. The threads of a warp do not run in lockstep here,
// so warp-synchronous code needs its __syncwarp.
void __syncthreads();
void __syncwarp(unsigned mask = 0xffffffffu);

// The launch's dynamic shared memory, as large as the launch asked for; like
// the device's, it starts with undefined contents.
void *cpu_dynamic_shared();
#define RUZO_DYNAMIC_SHARED(type, name) type *name = static_cast<type *>(cpu_dynamic_shared())

// Atomics act on memory that blocks on other workers share.
inline unsigned atomicAdd(unsigned *address, unsigned value)
{
  return __atomic_fetch_add(address, value, __ATOMIC_RELAXED);
}

inline int atomicAdd(int *address, int value)
{
  return __atomic_fetch_add(address, value, __ATOMIC_RELAXED);
}

inline unsigned long long atomicAdd(unsigned long long *address, unsigned long long value)
{
  return __atomic_fetch_add(address, value, __ATOMIC_RELAXED);
}

inline unsigned atomicOr(unsigned *address, unsigned value)
{
  return __atomic_fetch_or(address, value, __ATOMIC_RELAXED);
}

// old >= limit ? 0 : old + 1, returning old.
inline unsigned atomicInc(unsigned *address, unsigned limit)
{
  unsigned old = __atomic_load_n(address, __ATOMIC_RELAXED);
  unsigned next;
  do {
    next = old >= limit ? 0u : old + 1u;
  } while (!__atomic_compare_exchange_n(address, &old, next, true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED));
  return old;
}

inline int __popc(unsigned x) { return __builtin_popcount(x); }
inline int __clz(int x) { return x == 0 ? 32 : __builtin_clz(static_cast<unsigned>(x)); }
inline unsigned __umulhi(unsigned a, unsigned b)
{
  return static_cast<unsigned>((static_cast<uint64_t>(a) * b) >> 32);
}

// Single-precision intrinsics with IEEE round-to-nearest; the cpu build
// compiles with -ffp-contract=off, so nothing is fused or reordered.
inline float __fmaf_rn(float a, float b, float c) { return std::fmaf(a, b, c); }
inline float __fmul_rn(float a, float b) { return a * b; }
inline float __fdiv_rn(float a, float b) { return a / b; }
inline float __uint2float_rn(unsigned x) { return static_cast<float>(x); }
// Truncation toward zero that saturates as the device's does: NaN and
// negatives give 0, values from 2^32 up give 2^32 - 1.
inline unsigned __float2uint_rz(float x)
{
  if (!(x > 0.0f)) return 0u;
  if (x >= 4294967296.0f) return 0xffffffffu;
  return static_cast<unsigned>(x);
}

#endif
