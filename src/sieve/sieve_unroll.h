// Loops over compile-time counts in the sieve kernels are unrolled, so that
// the words they index stay in registers.
#pragma once

#if defined(__CUDACC__)
#define SIEVE_UNROLL _Pragma("unroll")
#else
#define SIEVE_UNROLL _Pragma("GCC unroll 8")
#endif
