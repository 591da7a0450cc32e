// The rows of the segment sieve: each thread t of a block reads its word of
// every row and marks the prime's multiples in the block sieve in shared
// memory. Marks are ORs, so two primes of one candidate never undo each other.
// Functions that take first and count serve a batch of threads: on the device
// each thread is a batch of its own.
#pragma once

#include "gpu/device.h"
#include "sieve/sieve_constants.h"
#include "sieve/sieve_unroll.h"

#if !defined(__CUDACC__) && defined(__AVX2__)
#include <immintrin.h>
#endif

namespace sieve_rows {

// Marks bit `position` of the block sieve. Other threads of the block mark the
// same words at the same time: an atomic OR on the GPU. On the cpu build the
// threads that mark one copy of the block sieve run one after another
// (block_set_then_or_step), so there a plain OR is already indivisible.
__device__ __forceinline__ void mark(unsigned *locsieve, unsigned position)
{
#if defined(__CUDACC__)
  atomicOr(&locsieve[position / 32], 1u << (position % 32));
#else
  locsieve[position / 32] |= 1u << (position % 32);
#endif
}

// Marks bit o when it lies in the block. Primes above 2^16 hit a block at
// most once or twice and at unpredictable places: on the CPU a branch there
// is mispredicted so often that an unconditional OR of an empty mask costs
// less.
__device__ __forceinline__ void mark_in_block(unsigned *locsieve, unsigned o)
{
#if defined(__CUDACC__)
  if (o < static_cast<unsigned>(block_size)) mark(locsieve, o);
#else
  unsigned in_block = o < static_cast<unsigned>(block_size);
  locsieve[(o / 32) & (block_size / 32 - 1)] |= in_block << (o % 32);
#endif
}

// As mark, for the many hits of the small primes, skipping the atomic where
// another prime already marked the candidate.
__device__ __forceinline__ void mark_if_clear(unsigned *locsieve, unsigned position)
{
#if defined(__CUDACC__)
  unsigned bit = 1u << (position % 32);
  if (!(locsieve[position / 32] & bit)) atomicOr(&locsieve[position / 32], bit);
#else
  mark(locsieve, position);
#endif
}

// The high word of x times a reciprocal of a sieve prime (p >= 13, so the
// reciprocal is below 2^31), as a product of two signed words. Where the
// prime lies above 2^16 the reciprocal is at most 2^16, and the cpu build
// forms the same word from two 32-bit products of the halves of x, which
// the vectoriser keeps in eight lanes rather than widening to 64 bits.
template <bool Above16Bits>
__device__ __forceinline__ int quotient_high(int x, unsigned reciprocal)
{
#if !defined(__CUDACC__)
  if (Above16Bits) {
    // x r = 2^16 ((x >> 16) r) + (x mod 2^16) r, neither product overflows.
    const int high = (x >> 16) * static_cast<int>(reciprocal);
    const unsigned low = (static_cast<unsigned>(x) & 0xFFFFu) * reciprocal;
    return (high + static_cast<int>(low >> 16)) >> 16;
  }
#endif
  return static_cast<int>((static_cast<long long>(x) * static_cast<int>(reciprocal)) >> 32);
}

// x mod p with the ceiling reciprocal, x = b - 65536 j for a bit to clear
// b < p: the least non-negative residue for every x < 0 (down to -2^31), and
// for x = b of block 0 too wherever that lies in the block; a b above the
// block may come out as another value above it.
template <bool Above16Bits = true>
__device__ __forceinline__ unsigned mod_ceiling(int x, unsigned p, unsigned reciprocal)
{
  int q = quotient_high<Above16Bits>(x, reciprocal);
  unsigned o = static_cast<unsigned>(x) - static_cast<unsigned>(q) * p;
  return o >= p ? o - p : o;
}

// x mod p with the rounded reciprocal: congruent to x and never above its
// least residue; far into a very long segment the quotient can come out one
// too large, and the negative result (huge as unsigned) marks nothing there.
__device__ __forceinline__ unsigned mod_rounded(int x, unsigned p, unsigned reciprocal)
{
  int q = quotient_high<true>(x, reciprocal);
  return static_cast<unsigned>(x) - static_cast<unsigned>(q) * p;
}

// The first hit in the block of a prime whose bit to clear b (below the
// prime) stands for the segment's first candidate: in the segment's first
// block b itself, elsewhere the remainder of x = b - block_start.
template <class Remainder>
__device__ __forceinline__ unsigned first_hit(unsigned b, int block_start, const Remainder &remainder)
{
  return block_start == 0 ? b : remainder(static_cast<int>(b) - block_start);
}

// The planes of the row at `row`, word t of each belonging to thread t.
__device__ __forceinline__ const unsigned *plane(const unsigned char *row, int index)
{
  return reinterpret_cast<const unsigned *>(row + index * plane_bytes);
}

// Row 0, primes 257 ... 2053, many hits each: eight threads share a prime.
// Lane l of the eight takes the hits o + p l + 8 p i, which all sit at one bit
// of a byte, the byte stepping by p. The rows of many hits mark only those
// below end_bit, the bits of the block that are wanted.
__device__ __forceinline__ void sieve_row0(unsigned *locsieve, const unsigned char *row, int block_start,
                                           unsigned end_bit, unsigned t)
{
  SIEVE_UNROLL
  for (int m = 0; m < 8; m++) {
    unsigned entry = t / 8 + 32 * m;
    unsigned packed = plane(row, 0)[entry];
    unsigned p = packed >> 16;
    unsigned reciprocal = plane(row, 1)[entry];
    unsigned o =
        first_hit(packed & 0xFFFF, block_start, [&](int x) { return mod_ceiling<false>(x, p, reciprocal); });
    for (unsigned hit = o + p * (t % 8); hit < end_bit; hit += 8 * p) {
      mark_if_clear(locsieve, hit);
    }
  }
}

// A row-group-1 prime below 2^16: every hit in the block.
__device__ __forceinline__ void sieve_group1_prime(unsigned *locsieve, unsigned packed, unsigned reciprocal,
                                                   int block_start, unsigned end_bit)
{
  unsigned p = packed >> 16;
  unsigned o =
      first_hit(packed & 0xFFFF, block_start, [&](int x) { return mod_ceiling<false>(x, p, reciprocal); });
  SIEVE_UNROLL_BY(4)
  for (; o < end_bit; o += p) mark_if_clear(locsieve, o);
}

// A prime with a reciprocal to decode against: the base of a set of
// compressed rows.
struct base_t {
  unsigned p;
  unsigned reciprocal;
};

// The crossover row, primes around 2^16 (from 64553): up to two hits.
__device__ __forceinline__ void sieve_crossover_row(unsigned *locsieve, const unsigned char *row,
                                                    int block_start, unsigned t)
{
  unsigned p = plane(row, 2)[t];
  unsigned reciprocal = plane(row, 1)[t];
  unsigned o =
      first_hit(plane(row, 0)[t], block_start, [&](int x) { return mod_ceiling<false>(x, p, reciprocal); });
  if (o < static_cast<unsigned>(block_size)) {
    mark(locsieve, o);
    if (o + p < static_cast<unsigned>(block_size)) mark(locsieve, o + p);
  }
}

// A full row: bit to clear, reciprocal and prime as whole words. Returns the
// thread's prime as the base of the compressed rows that follow.
template <bool Rounded>
__device__ __forceinline__ base_t sieve_full_row(unsigned *locsieve, const unsigned char *row,
                                                 int block_start, unsigned t)
{
  base_t base = {plane(row, 2)[t], plane(row, 1)[t]};
  unsigned o = first_hit(plane(row, 0)[t], block_start, [&](int x) {
    return Rounded ? mod_rounded(x, base.p, base.reciprocal) : mod_ceiling(x, base.p, base.reciprocal);
  });
  mark_in_block(locsieve, o);
  return base;
}

// The bases of the compressed rows of a batch of threads, side by side.
template <unsigned Batch>
struct bases_t {
  unsigned p[Batch];
  unsigned reciprocal[Batch];
};

#if !defined(__CUDACC__) && defined(__AVX2__)
// For each mask of eight lanes, the lanes set in it in order, one byte each:
// the permutation that packs them to the front.
struct lane_packs_t {
  unsigned long long of_mask[256];
};

constexpr lane_packs_t make_lane_packs()
{
  lane_packs_t packs{};
  for (unsigned mask = 0; mask < 256; mask++) {
    unsigned next = 0;
    for (unsigned lane = 0; lane < 8; lane++) {
      if (mask & (1u << lane)) packs.of_mask[mask] |= static_cast<unsigned long long>(lane) << (8 * next++);
    }
  }
  return packs;
}

inline constexpr lane_packs_t lane_packs = make_lane_packs();

// Appends those of eight offsets that lie below end_bit to `hits`, writing
// eight words there; returns how many it appended.
inline unsigned append_below(const unsigned *offsets, unsigned *hits, unsigned end_bit)
{
  const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(offsets));
  // o <= end_bit - 1 where the unsigned lesser of the two is o.
  const __m256i last = _mm256_set1_epi32(static_cast<int>(end_bit - 1));
  const __m256i in_block = _mm256_cmpeq_epi32(_mm256_min_epu32(lanes, last), lanes);
  const unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(in_block)));
  const __m128i pack_bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&lane_packs.of_mask[mask]));
  const __m256i pack = _mm256_cvtepu8_epi32(pack_bytes);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(hits), _mm256_permutevar8x32_epi32(lanes, pack));
  return static_cast<unsigned>(__builtin_popcount(mask));
}
#endif

// Marks the offsets of a set that lie in the block below end_bit, Rows rows
// of count threads. Most lie past it: the cpu build gathers the hits first,
// without a branch, eight offsets at a time with AVX2, and marks only those.
template <int Rows, unsigned Batch>
__device__ __forceinline__ void mark_offsets_in_block(unsigned *locsieve,
                                                      const unsigned (&offsets)[Rows][Batch], unsigned count,
                                                      unsigned end_bit)
{
#if defined(__CUDACC__)
  SIEVE_UNROLL
  for (int i = 0; i < Rows; i++) {
    for (unsigned c = 0; c < count; c++) {
      if (offsets[i][c] < end_bit) mark(locsieve, offsets[i][c]);
    }
  }
#else
  // An append of eight writes eight words from `found` on, and `found` never
  // exceeds the offsets already taken: they stay within `hits`.
  unsigned hits[Rows * Batch];
  unsigned found = 0;
  for (int i = 0; i < Rows; i++) {
    unsigned c = 0;
#if defined(__AVX2__)
    for (; c + 8 <= count; c += 8) found += append_below(&offsets[i][c], hits + found, end_bit);
#endif
    for (; c < count; c++) {
      hits[found] = offsets[i][c];
      found += offsets[i][c] < end_bit;
    }
  }
  for (unsigned h = 0; h < found; h++) mark(locsieve, hits[h]);
#endif
}

// One set of compressed rows of a group, for threads first .. first + count
// - 1 (count at most Batch): each word holds the thread's prime and
// reciprocal as steps from its base, and the bit to clear; the last entry
// of the set is the base of the next. The offsets of the whole set come
// first, in a loop over the threads that the cpu build runs in vector lanes,
// then the marks.
template <int SetRows, int DpShift, int DrShift, bool Rounded, unsigned Batch>
__device__ __forceinline__ void sieve_compressed_set(unsigned *locsieve, const unsigned char *row,
                                                     bases_t<Batch> &bases, int block_start, unsigned end_bit,
                                                     unsigned first, unsigned count)
{
  constexpr unsigned bit_mask = (1u << DpShift) - 1;
  unsigned offsets[SetRows][Batch];
  SIEVE_UNROLL
  for (int i = 0; i < SetRows; i++) {
    const unsigned *words = plane(row + i * compressed_row_bytes, 0) + first;
    for (unsigned c = 0; c < count; c++) {
      unsigned word = words[c];
      unsigned p = bases.p[c] + 2 * ((word >> DpShift) & compressed_dp_mask);
      unsigned reciprocal = bases.reciprocal[c] - (word >> DrShift);
      int x = static_cast<int>(word & bit_mask) - block_start;
      offsets[i][c] = Rounded ? mod_rounded(x, p, reciprocal) : mod_ceiling(x, p, reciprocal);
      if (i == SetRows - 1) {
        bases.p[c] = p;
        bases.reciprocal[c] = reciprocal;
      }
    }
  }
  mark_offsets_in_block(locsieve, offsets, count, end_bit);
}

// A set of compressed rows in the first block of a segment (block_start 0):
// there the offset of each prime is its bit to clear itself, as every prime
// of these rows lies above 2^16 and so hits the block at most once, at the
// bit to clear or not at all. Neither prime nor reciprocal is decoded.
template <int SetRows, int DpShift, unsigned Batch>
__device__ __forceinline__ void sieve_compressed_set_first_block(unsigned *locsieve, const unsigned char *row,
                                                                 unsigned end_bit, unsigned first,
                                                                 unsigned count)
{
  constexpr unsigned bit_mask = (1u << DpShift) - 1;
  unsigned offsets[SetRows][Batch];
  SIEVE_UNROLL
  for (int i = 0; i < SetRows; i++) {
    const unsigned *words = plane(row + i * compressed_row_bytes, 0) + first;
    for (unsigned c = 0; c < count; c++) offsets[i][c] = words[c] & bit_mask;
  }
  mark_offsets_in_block(locsieve, offsets, count, end_bit);
}

}  // namespace sieve_rows
