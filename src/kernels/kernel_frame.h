// The frame every factor-test kernel shares, written once: the block turns
// its share of the sieve bit array into a compact list of candidates
// (counting, an eight-step scan, compaction), derives each candidate's k,
// runs the per-candidate test on it, records factors in the result buffer
// and leaves the verification record of one exponentiation.
//
// The per-candidate test is a policy, a type Test with
//   static constexpr int W;  // words of q as stored in the result buffer (3..8)
//   template <typename Word>
//   __device__ static candidate_outcome<W, Word> test(const wide_int<2, Word> &k, const Arguments &);
// a pure function of k and the kernel's arguments, lane by lane; the frame
// owns everything else, the checksum of every tested candidate's residue
// included, and calls it with candidate_word, whose lanes carry
// lanes_of<candidate_word> candidates. A kernel is a __global__ function that calls mersenne_frame or
// fermat_frame with its parameters (src/kernels/README.md).
#pragma once

#include "bignum/result_layout.h"
#include "gpu/block_loops.h"
#include "gpu/device.h"
#include "kernels/candidate_word.h"
#include "kernels/residue_checksum.h"
#include "kernels/wide_int.h"
#include "kernels/word_ops.h"

// Threads per block of every factor-test kernel (THREADS_PER_BLOCK).
constexpr unsigned frame_threads = 256;
// Neighbouring bits of the array are this many k apart: one k per class.
constexpr unsigned frame_k_stride = 4620;
// The factor count wraps to 0 past this value.
constexpr unsigned frame_factor_count_limit = RESULT_FACTOR_COUNT_LIMIT;
// The frame's static shared memory: the scan's counters, one per thread.
// A launch's dynamic shared memory comes on top of it.
constexpr unsigned frame_static_shared_bytes = frame_threads * sizeof(unsigned short);

// What a test gives for the candidates of one call, one per lane of Word:
// q, the residue as the test compared it, and the verdict, a lane mask (all
// ones where q is a factor, else 0).
template <int W, typename Word = unsigned>
struct candidate_outcome {
  wide_int<W, Word> q;
  wide_int<W, Word> residue;
  Word factor;
};

// The parameters a kernel hands to its test besides k: n for the Fermat
// kernels (0 for MMp, whose p is a constant of the kernel) and the kernel
// argument shift (0 for the kernels without it).
struct candidate_arguments {
  unsigned exponent;
  unsigned shift;
};

template <int W>
struct result_record {
  // Words 0 .. 81 for W = 8, else 0 .. 79, hold the factors; the record
  // follows so that the tenth 8-word slot (words 74 .. 81) keeps its words.
  static constexpr int offset = verification_record_offset(W);
  static_assert(offset + 1 + 2 * W <= 100, "the record fits the result buffer");
};

// A found factor: a unique index from the wrapping count, W in word 1, and q
// in its slot while there is one.
template <int W>
__device__ void store_factor(unsigned *d_RES, const wide_int<W> &q)
{
  const unsigned index = atomicInc(&d_RES[0], frame_factor_count_limit);
  d_RES[1] = W;
  if (index < 10) {
    RUZO_UNROLL
    for (int i = 0; i < W; ++i) d_RES[2 + W * index + i] = q.w[i];
  }
}

// W, q and its residue. A thread that tested nothing leaves q = 0 and
// residue 0, which the host check skips at any segment size.
template <int W>
__device__ void store_verification_record(unsigned *d_RES, const candidate_outcome<W> &last)
{
  unsigned *record = d_RES + result_record<W>::offset;
  record[0] = W;
  RUZO_UNROLL
  for (int i = 0; i < W; ++i) {
    record[1 + i] = last.q.w[i];
    record[1 + W + i] = last.residue.w[i];
  }
}

// The block's candidates and a thread's share of the sum of their mixes,
// added to the checksum words: one atomic per thread that tested any, one
// per block for the count.
__device__ inline void add_to_checksum(unsigned *d_RES, unsigned long long mix_sum, unsigned total)
{
  auto *const words = reinterpret_cast<unsigned long long *>(d_RES + RESULT_CHECKSUM_WORD);
  if (mix_sum != 0) atomicAdd(&words[0], mix_sum);
  if (threadIdx.x == 0 && total != 0) atomicAdd(&words[1], (unsigned long long)total);
}

// Steps 1 to 3: every thread counts the set bits of its words, the block
// scans the counts, and each thread writes its candidates' bit numbers to
// smem from slot total - (its inclusive count), thread 255's first. Returns
// the block's number of candidates.
__device__ inline unsigned compact_candidates(const unsigned *block_words, unsigned words_per_thread,
                                              unsigned short *smem)
{
  __shared__ unsigned short bitcount[frame_static_shared_bytes / sizeof(unsigned short)];
  // Step d adds the last counter of the preceding half-group of size d. Its
  // writers have bit d set, its readers clear, so the indices of a step may
  // run in any order; the steps within a warp need only the warp's barrier.
  volatile unsigned short *counter = bitcount;
  const auto scan_step = [counter](unsigned d) {
    return [counter, d](unsigned t) {
      if (t & d) counter[t] = (unsigned short)(counter[t] + counter[(t & ~(d - 1)) - 1]);
    };
  };
  block_step([=](unsigned t) {
    const unsigned *words = block_words + words_per_thread * t;
    unsigned count = 0;
    for (unsigned j = 0; j < words_per_thread; ++j) count += ___popcnt(words[j]);
    counter[t] = (unsigned short)count;
  });
  for (unsigned d = 1; d < 32; d *= 2) {
    warp_step_barrier();
    block_step(scan_step(d));
  }
  for (unsigned d = 32; d < frame_threads; d *= 2) {
    block_step_barrier();
    block_step(scan_step(d));
  }
  block_step_barrier();
  const unsigned total = counter[frame_threads - 1];

  // Ascending words, and within a word the set bits from the top down.
  block_step([=](unsigned t) {
    const unsigned *words = block_words + words_per_thread * t;
    unsigned slot = total - counter[t];
    for (unsigned j = 0; j < words_per_thread; ++j) {
      unsigned word = words[j];
      while (word != 0) {
        const unsigned position = 31 - ___clz(word);
        word &= ~(1u << position);
        smem[slot++] = (unsigned short)((words_per_thread * t + j) * 32 + position);
      }
    }
  });
  return total;
}

// k_base + offset * frame_k_stride as a 64-bit value in two words, lane by
// lane; the offset's product is 64-bit and carries from w0 into w1.
template <typename Word>
__device__ inline wide_int<2, Word> k_at(const wide_int<2> &k_base, Word offset)
{
  carry_flag<Word> cf{};
  wide_int<2, Word> k;
  k.w[0] = __add_cc(cf, Word(k_base.w[0]), __umul32(offset, Word(frame_k_stride)));
  k.w[1] = __addc(cf, Word(k_base.w[1]), __umul32hi(offset, Word(frame_k_stride)));
  return k;
}

// One call of the test. Out of line on the cpu build, so that the
// exponentiation's code is laid out alone, whatever the frame around it
// does: g++ laid out some kernels' exponentiation 10 to 60% slower after
// small changes of the frame's loop.
template <class Test, typename Word, class Arguments>
#if defined(__CUDACC__)
__device__ __forceinline__
#else
__attribute__((noinline))
#endif
candidate_outcome<Test::W, Word> test_candidates(const wide_int<2, Word> &k, const Arguments &arguments)
{
  return Test::test(k, arguments);
}

// The whole kernel body. bits_per_block is a multiple of 8192 from 8192 to
// 65536; only words w0 and w1 of k_base are read.
//
// Item j of the testing loop is the batch of candidates j L .. j L + L - 1 in
// the lanes of one test (L = lanes_of<candidate_word>, 1 on the device);
// lanes past the block's total repeat the batch's first candidate and are
// ignored. The verification record is of the item that on the device is
// thread 0's last, from lane k_base mod (the item's candidates); a block 0
// without candidates records the empty mark. Word is candidate_word but for
// tests, which run the device's one candidate per call on the cpu build too.
template <class Test, class Arguments, typename Word = candidate_word>
__device__ void factor_test_frame(const int96 &k_base, const unsigned *bit_array, unsigned bits_per_block,
                                  unsigned *d_RES, const Arguments &arguments)
{
  constexpr int W = Test::W;
  constexpr unsigned L = lanes_of<Word>;
  block_loops_only();
  RUZO_DYNAMIC_SHARED(unsigned short, smem);
  const unsigned b = blockIdx.x;
  const unsigned total = compact_candidates(bit_array + b * bits_per_block / 32, bits_per_block / 8192, smem);
  block_step_barrier();

  const wide_int<2> k_block = k_at(wide_int<2>{{k_base.w[0], k_base.w[1]}}, b * bits_per_block);
  const unsigned items = (total + L - 1) / L;
  const unsigned no_item = ~0u;
  const unsigned record_item = b == 0 && items > 0 ? (items - 1) / blockDim.x * blockDim.x : no_item;
  if (b == 0 && threadIdx.x == 0 && items == 0) store_verification_record(d_RES, candidate_outcome<W>{});

  const unsigned short *slots = smem;
  const item_checksums<W, Word> checksums(items);
  unsigned long long mix_sum = block_items_sum(items, [=, &arguments](unsigned item) {
    const unsigned first = item * L;
    Word offsets = Word(0);
    RUZO_UNROLL
    for (unsigned lane = 0; lane < L; ++lane)
      set_word_lane(&offsets, lane, slots[first + lane < total ? first + lane : first]);
    const wide_int<2, Word> k = k_at(k_block, offsets);
    const candidate_outcome<W, Word> outcome = test_candidates<Test, Word>(k, arguments);
    RUZO_UNROLL
    for (unsigned lane = 0; lane < L; ++lane)
      if (first + lane < total && word_lane(outcome.factor, lane) != 0)
        store_factor(d_RES, wide_lane(outcome.q, lane));
    if (item == record_item) {
      // With lanes, the recorded lane moves with k_base among the item's
      // candidates, so that over the classes of a level the host checks
      // every lane's arithmetic, not lane 0's alone.
      const unsigned candidates = total - first < L ? total - first : L;
      const int lane = L == 1 ? 0 : static_cast<int>(k_base.w[0] % candidates);
      store_verification_record(d_RES,
                                candidate_outcome<W>{wide_lane(outcome.q, lane), wide_lane(outcome.residue, lane), 0});
    }
    return checksums.keep(item, k, outcome.residue, total - first);
  });
  mix_sum += checksums.sum_kept(items, total);
  add_to_checksum(d_RES, mix_sum, total);
}

// The two parameter orders of the kernels.
template <class Test>
__device__ void mersenne_frame(const int96 &k_base, const unsigned *bit_array, unsigned bits_per_block,
                               unsigned *d_RES, unsigned shift = 0)
{
  factor_test_frame<Test>(k_base, bit_array, bits_per_block, d_RES, candidate_arguments{0, shift});
}

template <class Test>
__device__ void fermat_frame(unsigned exponent, const int96 &k_base, const unsigned *bit_array,
                             unsigned bits_per_block, unsigned *d_RES, unsigned shift = 0)
{
  factor_test_frame<Test>(k_base, bit_array, bits_per_block, d_RES, candidate_arguments{exponent, shift});
}
