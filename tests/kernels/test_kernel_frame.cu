// The kernel frame on its own, run by the executor with 256 fibers per block
// and real barriers: a test policy logs every candidate each thread tests and
// accepts chosen k, and a host model of counting, scan and compaction
// predicts which thread tests which k in which order, the factor slots and
// the verification record.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "gpu/launch.h"
#include "gpu/runtime.h"
#include "kernels/kernel_frame.h"

namespace {

struct frame_probe {
  const unsigned long long *chosen;  // sorted k to report as factors
  unsigned chosen_count;
  unsigned long long *log;  // per block and thread, the k it tested in order
  unsigned *tests;          // per block and thread, how many
  unsigned capacity;        // log entries per thread
};

// q and residue are made from k so that the record shows which k it holds.
template <int W>
wide_int<W> q_of(unsigned long long k)
{
  wide_int<W> q;
  for (int i = 0; i < W; ++i) q.w[i] = unsigned(k >> (i % 2 * 32)) ^ (0x9e3779b9u * unsigned(i / 2));
  return q;
}

template <int Words>
struct chosen_k_test {
  static constexpr int W = Words;
  __device__ static candidate_outcome<W> test(const wide_int<2> &kw, const frame_probe &probe)
  {
    const unsigned long long k = kw.w[0] | (unsigned long long)kw.w[1] << 32;
    const unsigned thread = blockIdx.x * frame_threads + threadIdx.x;
    probe.log[thread * probe.capacity + probe.tests[thread]++] = k;
    candidate_outcome<W> o;
    o.q = q_of<W>(k);
    for (int i = 0; i < W; ++i) o.residue.w[i] = ~o.q.w[i];
    o.factor = std::binary_search(probe.chosen, probe.chosen + probe.chosen_count, k);
    return o;
  }
};

template <int W>
__global__ void probe_kernel(int96 k_base, const unsigned *bit_array, unsigned bits_per_block,
                             unsigned *d_RES, frame_probe probe)
{
  factor_test_frame<chosen_k_test<W>>(k_base, bit_array, bits_per_block, d_RES, probe);
}

// The frame's order: in each block thread 255's candidates take the first
// slots, thread 0's the last; a thread's words ascend and each word's bits
// descend; slot i is tested by thread i mod 256.
std::vector<std::vector<unsigned long long>> expected_tests(const std::vector<unsigned> &bits,
                                                            unsigned blocks, unsigned bits_per_block,
                                                            unsigned long long k_base)
{
  const unsigned wpt = bits_per_block / 8192;
  std::vector<std::vector<unsigned long long>> tests(blocks * frame_threads);
  for (unsigned b = 0; b < blocks; ++b) {
    std::vector<unsigned> slots;
    for (int t = frame_threads - 1; t >= 0; --t)
      for (unsigned j = 0; j < wpt; ++j) {
        const unsigned word_in_block = wpt * t + j;
        const unsigned word = bits[b * bits_per_block / 32 + word_in_block];
        for (int bit = 31; bit >= 0; --bit)
          if (word >> bit & 1) slots.push_back(word_in_block * 32 + bit);
      }
    for (size_t i = 0; i < slots.size(); ++i)
      tests[b * frame_threads + i % frame_threads].push_back(
          k_base + frame_k_stride * ((unsigned long long)b * bits_per_block + slots[i]));
  }
  return tests;
}

constexpr unsigned sentinel = 0x5a5a5a5au;

struct frame_run {
  std::vector<unsigned> d_RES = std::vector<unsigned>(100, sentinel);
  std::vector<std::vector<unsigned long long>> tests;  // per block and thread
};

template <int W>
void run_frame(const std::vector<unsigned> &bits, unsigned blocks, unsigned bits_per_block,
               const int96 &k_base, const std::vector<unsigned long long> &chosen, frame_run *run)
{
  const unsigned threads = blocks * frame_threads;
  unsigned most = 0;
  for (unsigned b = 0; b < blocks; ++b) {
    unsigned set = 0;
    for (unsigned i = 0; i < bits_per_block / 32; ++i)
      set += __builtin_popcount(bits[b * bits_per_block / 32 + i]);
    most = std::max(most, set);
  }
  const unsigned capacity = most / frame_threads + 1;
  std::vector<unsigned long long> log(threads * capacity);
  std::vector<unsigned> counts(threads, 0);
  std::vector<unsigned long long> sorted = chosen;
  std::sort(sorted.begin(), sorted.end());
  const frame_probe probe{sorted.data(), unsigned(sorted.size()), log.data(), counts.data(), capacity};
  RUZO_LAUNCH(probe_kernel<W>, blocks, frame_threads, most * 2)
  (k_base, bits.data(), bits_per_block, run->d_RES.data(), probe);
  ASSERT_EQ(gpu_get_last_error(), 0);
  run->tests.assign(threads, {});
  for (unsigned t = 0; t < threads; ++t)
    run->tests[t].assign(log.begin() + t * capacity, log.begin() + t * capacity + counts[t]);
}

unsigned long long k64(const int96 &k) { return k.w[0] | (unsigned long long)k.w[1] << 32; }

// The record at the offset for W: W, q and residue of thread 0 of block 0's
// last candidate, or zeros when it tested none.
template <int W>
void expect_record(const frame_run &run, const std::vector<std::vector<unsigned long long>> &tests)
{
  const int offset = W == 8 ? 82 : 80;
  ASSERT_EQ(run.d_RES[offset], unsigned(W));
  wide_int<W> q{}, residue{};
  if (!tests[0].empty()) {
    q = q_of<W>(tests[0].back());
    for (int i = 0; i < W; ++i) residue.w[i] = ~q.w[i];
  }
  for (int i = 0; i < W; ++i) {
    EXPECT_EQ(run.d_RES[offset + 1 + i], q.w[i]) << "q word " << i;
    EXPECT_EQ(run.d_RES[offset + 1 + W + i], residue.w[i]) << "residue word " << i;
  }
  for (int i = offset + 1 + 2 * W; i < 100; ++i) EXPECT_EQ(run.d_RES[i], sentinel) << "word " << i;
}

struct pattern_case {
  const char *name;
  unsigned blocks;
  unsigned bits_per_block;
  int96 k_base;
  void (*fill)(std::vector<unsigned> &bits, unsigned bits_per_block);
};

const pattern_case patterns[] = {
    {"all_zero", 2, 8192, {{12345, 0, 0}}, [](std::vector<unsigned> &, unsigned) {}},
    {"a_full_word",
     1,
     8192,
     {{1, 0, 0}},
     [](std::vector<unsigned> &bits, unsigned) { bits[100] = 0xffffffffu; }},
    {"65536_bits_per_block_to_the_last_bit",
     2,
     65536,
     {{99, 1, 0}},
     [](std::vector<unsigned> &bits, unsigned bpb) {
       std::mt19937 rng(3);
       for (auto &w : bits) w = rng() & rng() & rng();
       bits[bpb / 32 - 1] |= 0x80000000u;
       bits[0] |= 1u;
     }},
    {"carries_into_w1_and_w2_ignored",
     3,
     32768,
     {{0xffffff00u, 0xfffffff0u, 0xdeadbeefu}},
     [](std::vector<unsigned> &bits, unsigned) {
       std::mt19937 rng(4);
       for (auto &w : bits) w = rng() & rng();
     }},
    {"dense_random",
     5,
     8192,
     {{0x89abcdefu, 0x01234567u, 0}},
     [](std::vector<unsigned> &bits, unsigned) {
       std::mt19937 rng(5);
       for (auto &w : bits) w = rng() | rng();
     }},
};

void PrintTo(const pattern_case &c, std::ostream *os) { *os << c.name; }

class frame_patterns : public ::testing::TestWithParam<pattern_case> {};

// Every set bit is tested exactly once, by the thread and in the order the
// frame prescribes, with the k of its position; no factor is reported and
// the record is thread 0's last candidate or the empty mark.
TEST_P(frame_patterns, test_each_set_bit_in_frame_order)
{
  const pattern_case &c = GetParam();
  std::vector<unsigned> bits(c.blocks * c.bits_per_block / 32, 0);
  c.fill(bits, c.bits_per_block);
  frame_run run;
  run.d_RES[0] = 0;
  run_frame<5>(bits, c.blocks, c.bits_per_block, c.k_base, {}, &run);
  const auto expected = expected_tests(bits, c.blocks, c.bits_per_block, k64(c.k_base));
  for (size_t t = 0; t < expected.size(); ++t)
    ASSERT_EQ(run.tests[t], expected[t]) << "block " << t / frame_threads << " thread " << t % frame_threads;
  EXPECT_EQ(run.d_RES[0], 0u);
  for (int i = 1; i < 80; ++i) EXPECT_EQ(run.d_RES[i], sentinel) << "word " << i;
  expect_record<5>(run, expected);
}

INSTANTIATE_TEST_SUITE_P(frame, frame_patterns, ::testing::ValuesIn(patterns),
                         [](const ::testing::TestParamInfo<pattern_case> &info) {
                           return std::string(info.param.name);
                         });

// The single bit at position 31 of thread 255's last word lands in slot 0:
// thread 0 tests it and records it.
TEST(frame, last_bit_of_thread_255_goes_to_thread_0)
{
  std::vector<unsigned> bits(16384 / 32, 0);
  bits.back() = 0x80000000u;
  frame_run run;
  run_frame<3>(bits, 1, 16384, {{7, 0, 0}}, {}, &run);
  const unsigned long long k = 7 + 4620ull * 16383;
  ASSERT_EQ(run.tests[0], std::vector<unsigned long long>{k});
  expect_record<3>(run, run.tests);
}

// Factors among the tested k: the count (accumulating over launches until
// the host clears it), W in word 1, each stored factor in its own slot, the
// stored ones a set of the chosen, nothing written beyond the tenth slot
// except the record.
template <int W>
void check_factors(unsigned chosen_count, unsigned launches)
{
  const unsigned blocks = 4, bpb = 8192;
  std::vector<unsigned> bits(blocks * bpb / 32);
  std::mt19937 rng(W);
  for (auto &w : bits) w = rng() & rng();
  const int96 k_base{{0xfffff000u, 3, 0}};
  const auto all = expected_tests(bits, blocks, bpb, k64(k_base));
  std::vector<unsigned long long> tested;
  for (const auto &t : all) tested.insert(tested.end(), t.begin(), t.end());
  std::shuffle(tested.begin(), tested.end(), rng);
  const std::vector<unsigned long long> chosen(tested.begin(), tested.begin() + chosen_count / launches);

  frame_run run;
  run.d_RES[0] = 0;
  for (unsigned l = 0; l < launches; ++l) run_frame<W>(bits, blocks, bpb, k_base, chosen, &run);
  ASSERT_EQ(run.d_RES[0], chosen_count);
  ASSERT_EQ(run.d_RES[1], unsigned(W));
  std::set<unsigned long long> stored;
  const unsigned slots = std::min(chosen_count, 10u);
  for (unsigned i = 0; i < slots; ++i) {
    wide_int<W> q;
    for (int j = 0; j < W; ++j) q.w[j] = run.d_RES[2 + W * i + j];
    const auto match = std::find_if(chosen.begin(), chosen.end(), [&](unsigned long long k) {
      const wide_int<W> e = q_of<W>(k);
      return std::equal(e.w, e.w + W, q.w);
    });
    ASSERT_NE(match, chosen.end()) << "slot " << i;
    stored.insert(*match);
  }
  if (launches == 1) {
    EXPECT_EQ(stored.size(), size_t(slots));
  }
  const int record = W == 8 ? 82 : 80;
  for (int i = 2 + W * int(slots); i < record; ++i) EXPECT_EQ(run.d_RES[i], sentinel) << "word " << i;
  expect_record<W>(run, all);
}

TEST(frame, twelve_factors_in_a_class_keep_ten) { check_factors<5>(12, 1); }
TEST(frame, factors_count_across_launches) { check_factors<4>(12, 2); }
// Ten 8-word factors fill words 2..81; the record sits at 82..98.
TEST(frame, ten_factors_of_eight_words_and_the_record_apart) { check_factors<8>(10, 1); }
TEST(frame, seven_word_record_at_word_80) { check_factors<7>(10, 1); }

}  // namespace
