// Segment sieving: SegSieve turns the bits to clear into the bit array of a
// segment, one block of 65536 candidates per thread block; ClrSieve zeroes the
// bits past a class's end. With the host functions that launch them.
#include <algorithm>

#include "gpu/block_loops.h"
#include "gpu/launch.h"
#include "gpu/prefetch.h"
#include "gpu/runtime.h"
#include "sieve/gpusieve.h"
#include "sieve/sieve_constants.h"
#include "sieve/sieve_rows_device.h"
#include "sieve/sieve_state_device.h"
#include "sieve/sieve_unroll.h"
#include "sieve/special_primes_device.h"

using namespace sieve_rows;

namespace {

constexpr unsigned locsieve_words = block_size_in_bytes / 4;

// The bits of word w of a block below end_bit.
__device__ __forceinline__ unsigned wanted_bits_of_word(unsigned w, unsigned end_bit)
{
  if (32 * w + 32 <= end_bit) return ~0u;
  return 32 * w >= end_bit ? 0 : (1u << (end_bit % 32)) - 1;
}

__device__ __forceinline__ unsigned rows_below(unsigned rows, int end_row)
{
  return rows < static_cast<unsigned>(end_row) ? rows : static_cast<unsigned>(end_row);
}

// How many threads one pass over the rows serves at most: on the cpu build a
// range of the block goes through each row together, so that their words of
// it, which lie side by side, are read at once.
#if defined(__CUDACC__)
constexpr unsigned rows_batch_max = 1;
#else
constexpr unsigned rows_batch_max = threadsPerBlock;
#endif

// How many sets of compressed rows ahead a range of threads asks for its
// words of them: the class set-up has just rewritten those words on other
// workers, and four sets (12 or 16 rows) are far enough to cover the lines'
// trips from other cores' caches.
constexpr unsigned sets_ahead = 4;

// The rows after the crossover row: one full row, then sets of compressed rows
// up to `end_row`, for threads first .. end - 1 and the block's bits below
// end_bit. Returns the next row.
template <int SetRows, int DpShift, int DrShift, bool Rounded>
__device__ __forceinline__ unsigned sieve_row_group(unsigned *locsieve, const unsigned char **row,
                                                    unsigned first_row, unsigned end_row, int block_start,
                                                    unsigned end_bit, unsigned first, unsigned end)
{
  bases_t<rows_batch_max> bases;
  for (unsigned t = first; t < end; t++) {
    base_t base = sieve_full_row<Rounded>(locsieve, *row, block_start, t);
    bases.p[t - first] = base.p;
    bases.reciprocal[t - first] = base.reciprocal;
  }
  *row += full_row_bytes;
  unsigned r = first_row + 1;
  for (; r < end_row; r += SetRows) {
    SIEVE_UNROLL
    for (int i = 0; i < SetRows; i++) {
      prefetch_bytes(*row, (sets_ahead * SetRows + i) * compressed_row_bytes + sizeof(unsigned) * first,
                     sizeof(unsigned) * (end - first));
    }
    if (block_start == 0) {
      sieve_compressed_set_first_block<SetRows, DpShift, rows_batch_max>(locsieve, *row, end_bit, first,
                                                                         end - first);
    } else {
      sieve_compressed_set<SetRows, DpShift, DrShift, Rounded>(locsieve, *row, bases, block_start, end_bit,
                                                               first, end - first);
    }
    *row += SetRows * compressed_row_bytes;
  }
  return r;
}

// The words of every row of threads first .. end - 1, for the block's bits
// below end_bit.
__device__ __forceinline__ void sieve_rows_of_threads(unsigned *locsieve, const unsigned char *pinfo,
                                                      unsigned rows, int block_start, unsigned end_bit,
                                                      unsigned first, unsigned end)
{
  const unsigned char *row = pinfo + pinfo_header_bytes;
  for (unsigned t = first; t < end; t++) sieve_row0(locsieve, row, block_start, end_bit, t);
  row += group1_row_bytes;
  unsigned r = 1;
  for (; r < rows_below(rows, sieving64KCrossover); r += 3) {
    for (unsigned t = first; t < end; t++) {
      // Three rows per pass, so that three loads are under way at once.
      unsigned packed[3], reciprocal[3];
      SIEVE_UNROLL
      for (int i = 0; i < 3; i++) {
        packed[i] = plane(row + i * group1_row_bytes, 0)[t];
        reciprocal[i] = plane(row + i * group1_row_bytes, 1)[t];
      }
      SIEVE_UNROLL
      for (int i = 0; i < 3; i++) {
        sieve_group1_prime(locsieve, packed[i], reciprocal[i], block_start, end_bit);
      }
    }
    row += 3 * group1_row_bytes;
  }
  if (r < rows) {
    for (unsigned t = first; t < end; t++) sieve_crossover_row(locsieve, row, block_start, t);
    row += full_row_bytes;
    r = sieve_row_group<3, group2_dp_shift, group2_dr_shift, false>(
        locsieve, &row, first_row_group2, rows_below(rows, first_row_group3), block_start, end_bit, first,
        end);
  }
  if (r < rows) {
    r = sieve_row_group<4, group3_dp_shift, group3_dr_shift, true>(
        locsieve, &row, first_row_group3, rows_below(rows, first_row_group4), block_start, end_bit, first,
        end);
  }
  if (r < rows) {
    sieve_row_group<4, group4_dp_shift, group4_dr_shift, true>(locsieve, &row, first_row_group4, rows,
                                                               block_start, end_bit, first, end);
  }
}

}  // namespace

// Sieves the first num_bits bits of the bit array, one block per thread
// block; the bits after them in the last block come out 0. The primes of
// many hits mark only the wanted bits, which for a short class are few.
__global__ void __launch_bounds__(threadsPerBlock, sieve_min_blocks_per_multiprocessor)
    SegSieve(unsigned char *bit_array, unsigned char *pinfo, unsigned primes_per_thread, unsigned num_bits)
{
  // 1 = a sieve prime divides the candidate.
  __shared__ unsigned locsieve[locsieve_words];
  block_loops_only();
  const int block_start = block_size * static_cast<int>(blockIdx.x);
  const unsigned bits_from_block = num_bits - static_cast<unsigned>(block_start);
  const unsigned end_bit = bits_from_block < block_size ? bits_from_block : block_size;

  // Thread t owns bits 256 t ... 256 t + 255 for the special primes.
  const auto special_runs = [=](unsigned first, unsigned threads, unsigned *bits) {
    if (special_primes::run_bits * first >= end_bit) {
      for (unsigned w = 8 * first; w < 8 * (first + threads); w++) bits[w] = 0;
      return;
    }
    const special_primes::run_bits_t own = special_primes::sieve_runs(
        reinterpret_cast<const unsigned short *>(pinfo), block_start + special_primes::run_bits * first);
    for (unsigned i = 0; i < threads; i++) {
      const unsigned t = first + i;
      SIEVE_UNROLL
      for (int m = 0; m < 4; m++) {
        const unsigned long long word = special_primes::run_word_of(own, m, i);
        bits[8 * t + 2 * m] = static_cast<unsigned>(word);
        bits[8 * t + 2 * m + 1] = static_cast<unsigned>(word >> 32);
      }
    }
  };
  // The primes of the rows mark theirs over them.
  const auto rows = [=](unsigned first, unsigned end, unsigned *bits) {
    if (primes_per_thread > 0) {
      sieve_rows_of_threads(bits, pinfo, primes_per_thread, block_start, end_bit, first, end);
    }
  };
  block_set_then_or_step<locsieve_words, special_primes::run_lanes>(locsieve, special_runs, rows);
  block_step_barrier();

  unsigned *out = reinterpret_cast<unsigned *>(bit_array) + locsieve_words * blockIdx.x;
  block_step([&](unsigned t) {
    SIEVE_UNROLL
    for (unsigned m = 0; m < locsieve_words / threadsPerBlock; m++) {
      const unsigned w = t + threadsPerBlock * m;
      out[w] = ~locsieve[w] & wanted_bits_of_word(w, end_bit);
    }
  });
}
RUZO_STATIC_SHARED_BYTES(SegSieve, locsieve_words * sizeof(unsigned));

// Zeroes bits first_bit ... 32 * (end_bit / 32) - 1; the word holding
// first_bit keeps its lower bits.
__global__ void ClrSieve(unsigned *bit_array, int first_bit, int end_bit)
{
  int first_word = first_bit / 32;
  unsigned keep = (1u << (first_bit % 32)) - 1;
  for (int word = end_bit / 32 - 1 - static_cast<int>(threadIdx.x); word >= first_word;
       word -= threadsPerBlock) {
    bit_array[word] = word > first_word ? 0 : bit_array[word] & keep;
  }
}

int gpusieve(mystuff_t *mystuff, unsigned long long num_bits)
{
  unsigned long long bits =
      std::min(num_bits, static_cast<unsigned long long>(mystuff->gpu_sieve_size));
  if (bits == 0) return gpu_success;
  unsigned blocks = static_cast<unsigned>((bits + block_size - 1) / block_size);
  RUZO_LAUNCH(SegSieve, blocks, threadsPerBlock, 0)(
      reinterpret_cast<unsigned char *>(mystuff->d_bitarray),
      reinterpret_cast<unsigned char *>(mystuff->d_pinfo), primes_per_thread, static_cast<unsigned>(bits));
  return gpu_launch_result();
}

int gpusieve_clear_excess(mystuff_t *mystuff, unsigned long long first_bit,
                          unsigned long long end_bit)
{
  RUZO_LAUNCH(ClrSieve, 1, threadsPerBlock, 0)(mystuff->d_bitarray, static_cast<int>(first_bit),
                                               static_cast<int>(end_bit));
  return gpu_launch_result();
}
