// Device helpers of the per-exponent and per-class sieve state: the residues
// of the candidates of each number family, the modular inverse, and where a
// thread t finds the prime it serves and that prime's bit to clear.
#pragma once

#include <cstring>

#include "gpu/block_loops.h"
#include "gpu/device.h"
#include "gpu/prefetch.h"
#include "kernels/wide_int.h"
#include "sieve/class_step_bits.h"
#include "sieve/first_bits_to_clear.h"
#include "sieve/prime_table_device.h"
#include "sieve/sieve_constants.h"
#include "sieve/sieve_unroll.h"

// Every sieve kernel runs blocks of 256 threads, six of them resident per
// multiprocessor; Turing holds only 1024 threads, four such blocks.
#if defined(__CUDA_ARCH__) && __CUDA_ARCH__ == 750
constexpr int sieve_min_blocks_per_multiprocessor = 4;
#else
constexpr int sieve_min_blocks_per_multiprocessor = 6;
#endif

// q = 2 k (2^P - 1) + 1. No sieve prime divides 2^P - 1 (a prime far larger
// than any of them) or 9240, so every step residue is invertible.
template <int P>
struct mersenne_candidates_t {
  // Horner's rule over the words of 2^P - 1, most significant first.
  __device__ unsigned mp_mod(unsigned s) const
  {
    unsigned long long x = ((1u << (P % 32)) - 1) % s;
    SIEVE_UNROLL
    for (int i = 0; i < P / 32; i++) x = ((x << 32) + 0xFFFFFFFFu) % s;
    return static_cast<unsigned>(x);
  }
  // The step between neighbouring candidates of a class, 2 * 4620 * (2^P - 1).
  __device__ unsigned step_mod(unsigned s) const
  {
    return static_cast<unsigned>(mp_mod(s) * 9240ull % s);
  }
};

// q = k 2^exponent + 1.
struct fermat_candidates_t {
  int exponent;

  __device__ unsigned power_of_two_mod(unsigned s) const
  {
    unsigned long long x = 1;
    int e = exponent;
    for (; e >= 32; e -= 32) x = (x << 32) % s;
    return static_cast<unsigned>((x << e) % s);
  }
  __device__ unsigned step_mod(unsigned s) const
  {
    return static_cast<unsigned>(power_of_two_mod(s) * 4620ull % s);
  }
};

// n^-1 mod p by the extended Euclidean algorithm; 0 when n is 0.
__device__ inline unsigned modularinverse(unsigned n, unsigned p)
{
  int r0 = static_cast<int>(p), r1 = static_cast<int>(n);
  int t0 = 0, t1 = 1;
  while (r1 != 0) {
    int q = r0 / r1;
    int r = r0 - q * r1;
    r0 = r1;
    r1 = r;
    int t = t0 - q * t1;
    t0 = t1;
    t1 = t;
  }
  return static_cast<unsigned>(t0 < 0 ? t0 + static_cast<int>(p) : t0);
}

// The primes of one block of a bit-to-clear launch: block 0 the special
// primes, block r + 1 the primes of row r, whose thread t serves prime
// first + t step, and whose step lanes begin at word `lanes` of them. Read
// once per block.
struct clear_block_t {
  bool special;
  unsigned first;
  unsigned step;
  unsigned char *pinfo;
  unsigned *row;
  unsigned mask;
  unsigned lanes;
};

__device__ inline clear_block_t clear_block_of(int *rowinfo, unsigned char *pinfo)
{
  if (blockIdx.x == 0) return {true, 0, 1, pinfo, nullptr, 0, 0};
  unsigned row = blockIdx.x - 1;
  return {false,
          static_cast<unsigned>(rowinfo[rowinfo_first_prime + row]),
          static_cast<unsigned>(rowinfo[rowinfo_prime_step + row]),
          pinfo,
          reinterpret_cast<unsigned *>(pinfo + rowinfo[rowinfo_row_offset + row]),
          static_cast<unsigned>(rowinfo[rowinfo_row_mask + row]),
          step_lanes_block_words * blockIdx.x};
}

// The primes of neighbouring threads first .. first + count - 1 of a
// bit-to-clear launch's block: the i-th of them serves the prime of index
// prime_first + i prime_step, whose bit to clear lives in the 16-bit header
// slot header[i] (the special primes) or in the bits of its first-plane word
// row[i] that the row mask leaves free, and whose step lanes are word
// lanes_first + i of the step lanes.
struct clear_batch_t {
  unsigned prime_first;
  unsigned prime_step;
  unsigned count;
  unsigned short *header;  // null for the primes of the rows
  unsigned *row;
  unsigned mask;
  unsigned lanes_first;

  // A batch of clear_batch primes of a row, which the cpu build takes in
  // straight vector code.
  __device__ bool full_row() const { return header == nullptr && count == clear_batch; }

  // The pairs of the lanes: the lanes past count repeat the first.
  __device__ void lane_pairs(int *rowinfo, clear_primes_t &primes) const
  {
    const unsigned *first = prime_table_pair(rowinfo, prime_first);
    const unsigned stride = 2 * prime_step;
    if (full_row()) {
      for (unsigned i = 0; i < clear_batch; i++) primes.pair[i] = first + i * stride;
    } else {
      for (unsigned i = 0; i < clear_batch; i++) primes.pair[i] = first + (i < count ? i : 0) * stride;
    }
  }

  // The primes of the lanes and their 4620^-1 mod s, read side by side;
  // lanes past count hold those of the threads after them, or zeros.
  __device__ void load_step_lanes(const unsigned *step_lanes, clear_bits_t &primes,
                                  clear_bits_t &inverses_of_4620) const
  {
    const unsigned *first = step_lanes + lanes_first;
    std::memcpy(&primes, first, sizeof primes);
    std::memcpy(&inverses_of_4620, first + threadsPerBlock, sizeof inverses_of_4620);
  }

  // The class step streams the lanes and the rows' words block after block
  // (on the cpu build), and where the data come from memory the hardware's
  // prefetcher alone leaves it waiting: a whole batch asks for its threads'
  // lines two blocks ahead (of a compressed row's words, as nearly all rows
  // are), once per line.
  __device__ void prefetch_step_ahead(const unsigned *step_lanes) const
  {
    constexpr unsigned blocks_ahead = 2;
    constexpr unsigned line_bytes = 64;
    if (!full_row() || lanes_first % (line_bytes / sizeof(unsigned)) != 0) return;
    const unsigned ahead = lanes_first + blocks_ahead * step_lanes_block_words;
    prefetch_bytes(step_lanes, sizeof(unsigned) * ahead, line_bytes);
    prefetch_bytes(step_lanes, sizeof(unsigned) * (ahead + threadsPerBlock), line_bytes);
    prefetch_bytes(row, blocks_ahead * compressed_row_bytes, line_bytes);
  }

  // The bits to clear of the lanes; 0 in those past count.
  __device__ clear_bits_t load() const
  {
    clear_bits_t bits;
    if (full_row()) {
      std::memcpy(&bits, row, sizeof bits);
      return bits & ~mask;
    }
    for (unsigned i = 0; i < clear_batch; i++) {
      set_bits_lane(bits, i, i >= count ? 0 : header != nullptr ? header[i] : row[i] & ~mask);
    }
    return bits;
  }

  __device__ void store(clear_bits_t bits) const
  {
    if (full_row()) {
      clear_bits_t words;
      std::memcpy(&words, row, sizeof words);
      words = (words & mask) | bits;
      std::memcpy(row, &words, sizeof words);
      return;
    }
    for (unsigned i = 0; i < count; i++) {
      if (header != nullptr) {
        header[i] = static_cast<unsigned short>(bits_lane(bits, i));
      } else {
        row[i] = (row[i] & mask) | bits_lane(bits, i);
      }
    }
  }
};

// Threads first .. first + count - 1 of a row's block.
__device__ __forceinline__ clear_batch_t row_clear_batch(const clear_block_t &block, unsigned first,
                                                         unsigned count)
{
  return {block.first + first * block.step,
          block.step,
          count,
          nullptr,
          block.row + first,
          block.mask,
          block.lanes + first};
}

// Of the threads of block 0 only those of the special primes serve one.
__device__ inline clear_batch_t clear_batch_of(const clear_block_t &block, unsigned first, unsigned threads)
{
  if (block.special) {
    const unsigned begin = first > primesNotSieved ? first : primesNotSieved;
    const unsigned end = first + threads < primes_below_rows ? first + threads : primes_below_rows;
    const unsigned count = end > begin ? end - begin : 0;
    unsigned short *header = reinterpret_cast<unsigned short *>(block.pinfo) + begin;
    return {begin, 1, count, header, nullptr, 0, begin};
  }
  return row_clear_batch(block, first, threads);
}

// body(batch) for the primes of every thread of a bit-to-clear launch's
// block, in batches of up to clear_batch neighbouring threads (one on the
// device).
template <class Body>
__device__ __forceinline__ void for_each_clear_batch(int *rowinfo, unsigned char *pinfo, const Body &body)
{
  block_loops_only();
  const clear_block_t block = clear_block_of(rowinfo, pinfo);
  const auto visit = [&](const clear_batch_t &batch) {
    if (batch.count != 0) body(batch);
  };
  block_batch_step<clear_batch>([&](unsigned first, unsigned threads) {
    // A whole batch of a row's primes, the common case, in code where the
    // batch's shape is known and its tests fold away.
    if (clear_batch > 1 && !block.special && threads == clear_batch) {
      visit(row_clear_batch(block, first, clear_batch));
    } else {
      visit(clear_batch_of(block, first, threads));
    }
  });
}

// The prime-table pairs of a batch's lanes. A row's primes lie a row-group
// size apart in the table, so the blocks of the next rows read the pairs
// after these: their lines are asked for now.
__device__ __forceinline__ clear_primes_t prefetched_lane_pairs(int *rowinfo, const clear_batch_t &batch)
{
  clear_primes_t primes;
  batch.lane_pairs(rowinfo, primes);
  for (unsigned i = 0; i < clear_batch; i++) prefetch_next_line(primes.pair[i], 2 * sizeof(unsigned));
  return primes;
}

template <typename Candidates>
__device__ void calc_modular_inverses(Candidates candidates, int *rowinfo)
{
  block_loops_only();
  const unsigned b = blockIdx.x;
  block_step([&](unsigned t) {
    if (b == 0 && (t < primesNotSieved || t >= primes_below_rows)) return;
    // Block 0 the special primes, then 256 primes per block in list order.
    unsigned index = b == 0 ? t : primes_below_rows + threadsPerBlock * (b - 1) + t;
    unsigned *pair = prime_table_pair(rowinfo, index);
    const unsigned s = table_prime(pair[0]);
    set_table_step_inverse(pair, modularinverse(candidates.step_mod(s), s));
  });
}

// The first bit n of the segment starting at k_base whose q the prime
// divides: n = -q(k_base) / step (mod s). For both families q / step is
// k / 4620 + 1 / step, so n = -(k 4620^-1 + step^-1) (mod s): the number
// enters only through step^-1, which the table holds. A batch short of
// clear_batch primes repeats its first in the spare lanes.
__device__ inline void calc_bit_to_clear(int96 k_base, int *rowinfo, unsigned char *pinfo)
{
  const class_start_t start =
      class_start_of(k_base.w[0] | static_cast<unsigned long long>(k_base.w[1]) << 32);
  for_each_clear_batch(rowinfo, pinfo, [&](const clear_batch_t &batch) {
    batch.store(first_bits_to_clear(start, prefetched_lane_pairs(rowinfo, batch)));
  });
}

// The bits to clear of the class whose k_base lies step above the one whose
// bits the table holds.
__device__ inline void step_bit_to_clear(unsigned step, const unsigned *step_lanes, int *rowinfo,
                                         unsigned char *pinfo)
{
  for_each_clear_batch(rowinfo, pinfo, [&](const clear_batch_t &batch) {
    clear_bits_t s, c;
    batch.prefetch_step_ahead(step_lanes);
    batch.load_step_lanes(step_lanes, s, c);
    batch.store(stepped_bit(batch.load(), s, c, step));
  });
}

// b' = (b - sieve_bits) mod s, the first bit to clear of the next segment:
// b + s - sieve_bits mod s lies in [1, 2 s).
__device__ inline void advance_bit_to_clear(int sieve_bits, int *rowinfo, unsigned char *pinfo)
{
  for_each_clear_batch(rowinfo, pinfo, [&](const clear_batch_t &batch) {
    clear_bits_t prime_words, inverse_words;
    load_batch_pairs(prefetched_lane_pairs(rowinfo, batch), prime_words, inverse_words);
    const clear_bits_t s = table_prime(prime_words);
    const clear_bits_t bit = batch.load() + s - static_cast<unsigned>(sieve_bits) % s;
    batch.store(smaller(bit, bit - s));
  });
}
