// Unrolling in the sieve kernels: loops over compile-time counts unroll fully,
// so that the words they index stay in registers; loops over a prime's hits
// unroll by a few, to spread their loop overhead.
#pragma once

#define SIEVE_PRAGMA(text) _Pragma(#text)

#if defined(__CUDACC__)
#define SIEVE_UNROLL SIEVE_PRAGMA(unroll)
#define SIEVE_UNROLL_BY(count) SIEVE_PRAGMA(unroll count)
#else
#define SIEVE_UNROLL SIEVE_PRAGMA(GCC unroll 8)
#define SIEVE_UNROLL_BY(count) SIEVE_PRAGMA(GCC unroll count)
#endif
