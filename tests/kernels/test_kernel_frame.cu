// The kernel frame on its own, run by the executor: a test policy logs the k
// of every lane of every call and accepts chosen k, and a host model of
// counting, scan and compaction predicts the block's candidate slots, the
// batches of lanes_of<candidate_word> consecutive slots each call tests, the
// factor slots and the verification record.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "gpu/launch.h"
#include "gpu/runtime.h"
#include "kernels/kernel_frame.h"
#include "run/mystuff.h"
#include "support/device_buffer.h"

namespace {

constexpr unsigned lanes = lanes_of<candidate_word>;

struct frame_probe {
  const unsigned long long *chosen;  // sorted k to report as factors
  unsigned chosen_count;
  unsigned long long *calls;  // the k of each lane, lanes per call
  unsigned *call_count;
  unsigned capacity;  // calls
};

// q and residue are made from k so that the record shows which k it holds.
template <int W>
__host__ __device__ wide_int<W> q_of(unsigned long long k)
{
  wide_int<W> q;
  for (int i = 0; i < W; ++i) q.w[i] = unsigned(k >> (i % 2 * 32)) ^ (0x9e3779b9u * unsigned(i / 2));
  return q;
}

__device__ inline bool is_chosen(const frame_probe &probe, unsigned long long k)
{
  unsigned lo = 0, hi = probe.chosen_count;
  while (lo < hi) {
    const unsigned mid = lo + (hi - lo) / 2;
    if (probe.chosen[mid] < k)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < probe.chosen_count && probe.chosen[lo] == k;
}

template <int Words>
struct chosen_k_test {
  static constexpr int W = Words;
  template <typename Word>
  __device__ static candidate_outcome<W, Word> test(const wide_int<2, Word> &kw, const frame_probe &probe)
  {
    // Calls past the log's end are counted, not logged; the host sees them.
    const unsigned call = atomicAdd(probe.call_count, 1u);
    candidate_outcome<W, Word> o;
    for (int lane = 0; lane < lanes_of<Word>; ++lane) {
      const unsigned long long k = word_lane(kw.w[0], lane) | (unsigned long long)word_lane(kw.w[1], lane) << 32;
      if (call < probe.capacity) probe.calls[call * lanes_of<Word> + lane] = k;
      const wide_int<W> q = q_of<W>(k);
      for (int i = 0; i < W; ++i) {
        set_word_lane(&o.q.w[i], lane, q.w[i]);
        set_word_lane(&o.residue.w[i], lane, ~q.w[i]);
      }
      set_word_lane(&o.factor, lane, is_chosen(probe, k) ? ~0u : 0u);
    }
    return o;
  }
};

template <int W, typename Word>
__global__ void probe_kernel(int96 k_base, const unsigned *bit_array, unsigned bits_per_block,
                             unsigned *d_RES, frame_probe probe)
{
  factor_test_frame<chosen_k_test<W>, frame_probe, Word>(k_base, bit_array, bits_per_block, d_RES, probe);
}

// The frame's order of a block's candidates: thread 255's first, thread 0's
// last; a thread's words ascend and each word's bits descend. Per block, the
// k of each slot.
std::vector<std::vector<unsigned long long>> expected_slots(const std::vector<unsigned> &bits, unsigned blocks,
                                                            unsigned bits_per_block, unsigned long long k_base)
{
  const unsigned wpt = bits_per_block / 8192;
  std::vector<std::vector<unsigned long long>> slots(blocks);
  for (unsigned b = 0; b < blocks; ++b)
    for (int t = frame_threads - 1; t >= 0; --t)
      for (unsigned j = 0; j < wpt; ++j) {
        const unsigned word_in_block = wpt * t + j;
        const unsigned word = bits[b * bits_per_block / 32 + word_in_block];
        for (int bit = 31; bit >= 0; --bit)
          if (word >> bit & 1)
            slots[b].push_back(k_base +
                               frame_k_stride * ((unsigned long long)b * bits_per_block + word_in_block * 32 + bit));
      }
  return slots;
}

constexpr unsigned sentinel = 0x5a5a5a5au;

// The checksum words start cleared, as the class launcher leaves them.
struct frame_run {
  std::vector<unsigned> d_RES = cleared_checksum(std::vector<unsigned>(RESULT_BUFFER_WORDS, sentinel));
  unsigned k_base_low = 0;  // w0 of the launch's k_base
  std::vector<std::vector<unsigned long long>> calls;  // the lanes of each call

  static std::vector<unsigned> cleared_checksum(std::vector<unsigned> words)
  {
    std::fill(words.begin() + RESULT_CHECKSUM_WORD, words.end(), 0u);
    return words;
  }
  unsigned long long checksum_word(int i) const
  {
    return d_RES[RESULT_CHECKSUM_WORD + 2 * i] | (unsigned long long)d_RES[RESULT_CHECKSUM_WORD + 2 * i + 1] << 32;
  }
};

// Word is the frame's word: candidate_word, or the device's one candidate
// per call, whose calls are not logged.
template <int W, typename Word = candidate_word>
void run_frame(const std::vector<unsigned> &bits, unsigned blocks, unsigned bits_per_block,
               const int96 &k_base, const std::vector<unsigned long long> &chosen, frame_run *run)
{
  unsigned most = 0, all = 0;
  for (unsigned b = 0; b < blocks; ++b) {
    unsigned set = 0;
    for (unsigned i = 0; i < bits_per_block / 32; ++i)
      set += __builtin_popcount(bits[b * bits_per_block / 32 + i]);
    most = std::max(most, set);
    all += set;
  }
  const unsigned capacity = all + 1;
  device_buffer<unsigned long long> log(capacity * lanes);
  device_buffer<unsigned> calls(std::vector<unsigned>{0});
  std::vector<unsigned long long> sorted = chosen;
  std::sort(sorted.begin(), sorted.end());
  device_buffer<unsigned long long> device_chosen(sorted);
  device_buffer<unsigned> device_bits(bits);
  device_buffer<unsigned> d_RES(run->d_RES);
  const frame_probe probe{device_chosen.data, unsigned(sorted.size()), log.data, calls.data, capacity};
  RUZO_LAUNCH((probe_kernel<W, Word>), blocks, frame_threads, most * 2)
  (k_base, device_bits.data, bits_per_block, d_RES.data, probe);
  ASSERT_EQ(gpu_get_last_error(), 0);
  ASSERT_EQ(gpu_synchronize(), 0);
  run->d_RES = d_RES.copy_out();
  run->k_base_low = k_base.w[0];
  const unsigned call_count = calls.copy_out()[0];
  ASSERT_LE(call_count, capacity);
  const std::vector<unsigned long long> logged = log.copy_out();
  run->calls.clear();
  if (lanes_of<Word> != lanes) return;
  for (unsigned c = 0; c < call_count; ++c)
    run->calls.emplace_back(logged.begin() + c * lanes, logged.begin() + (c + 1) * lanes);
}

// Every batch of lanes consecutive slots of a block is tested by exactly one
// call, each slot in its lane; lanes past the block's last slot hold a k of
// the same batch. No other call happens.
void expect_batches(const frame_run &run, const std::vector<std::vector<unsigned long long>> &slots)
{
  std::map<unsigned long long, std::vector<unsigned long long>> by_first;  // lane 0's k
  for (const auto &call : run.calls) ASSERT_TRUE(by_first.emplace(call[0], call).second) << "k " << call[0];
  size_t batches = 0;
  for (size_t b = 0; b < slots.size(); ++b)
    for (size_t first = 0; first < slots[b].size(); first += lanes, ++batches) {
      const auto found = by_first.find(slots[b][first]);
      ASSERT_NE(found, by_first.end()) << "block " << b << " slot " << first;
      const size_t valid = std::min<size_t>(lanes, slots[b].size() - first);
      const std::vector<unsigned long long> batch(slots[b].begin() + first, slots[b].begin() + first + valid);
      for (unsigned lane = 0; lane < lanes; ++lane) {
        const unsigned long long k = found->second[lane];
        if (lane < valid)
          EXPECT_EQ(k, batch[lane]) << "block " << b << " slot " << first + lane;
        else
          EXPECT_NE(std::find(batch.begin(), batch.end(), k), batch.end()) << "block " << b << " lane " << lane;
      }
    }
  EXPECT_EQ(run.calls.size(), batches);
}

unsigned long long k64(const int96 &k) { return k.w[0] | (unsigned long long)k.w[1] << 32; }

// The record at the offset for W: W, q and residue of the batch that thread
// 0 of block 0 tests last on the device (the last batch index that is a
// multiple of the block's threads), from lane w0 of k_base mod the batch's
// candidates, or zeros when block 0 has no candidate.
template <int W>
void expect_record(const frame_run &run, const std::vector<std::vector<unsigned long long>> &slots)
{
  const int offset = W == 8 ? 82 : 80;
  ASSERT_EQ(run.d_RES[offset], unsigned(W));
  wide_int<W> q{}, residue{};
  if (!slots[0].empty()) {
    const size_t batches = (slots[0].size() + lanes - 1) / lanes;
    const size_t first = (batches - 1) / frame_threads * frame_threads * lanes;
    const size_t candidates = std::min<size_t>(lanes, slots[0].size() - first);
    q = q_of<W>(slots[0][first + run.k_base_low % candidates]);
    for (int i = 0; i < W; ++i) residue.w[i] = ~q.w[i];
  }
  for (int i = 0; i < W; ++i) {
    EXPECT_EQ(run.d_RES[offset + 1 + i], q.w[i]) << "q word " << i;
    EXPECT_EQ(run.d_RES[offset + 1 + W + i], residue.w[i]) << "residue word " << i;
  }
  for (int i = offset + 1 + 2 * W; i < 100; ++i) EXPECT_EQ(run.d_RES[i], sentinel) << "word " << i;
}

// The checksum words: the candidates counted and the sum of the mixes of
// every slot's k and residue, whatever call and lane tested it.
template <int W>
void expect_checksum(const frame_run &run, const std::vector<std::vector<unsigned long long>> &slots)
{
  unsigned long long sum = 0, count = 0;
  for (const auto &block : slots)
    for (unsigned long long k : block) {
      const wide_int<W> q = q_of<W>(k);
      wide_int<W> residue;
      for (int i = 0; i < W; ++i) residue.w[i] = ~q.w[i];
      sum += residue_mix_sum(mix_residue(wide_int<2>{{unsigned(k), unsigned(k >> 32)}}, residue), 1);
      ++count;
    }
  EXPECT_EQ(run.checksum_word(1), count);
  EXPECT_EQ(run.checksum_word(0), sum);
}

// Blocks of bits_per_block bits with totals[b] set bits at random positions.
std::vector<unsigned> bits_with_totals(const std::vector<unsigned> &totals, unsigned bits_per_block, unsigned seed)
{
  std::vector<unsigned> bits(totals.size() * bits_per_block / 32, 0);
  std::mt19937 rng(seed);
  for (size_t b = 0; b < totals.size(); ++b) {
    std::vector<unsigned> positions(bits_per_block);
    for (unsigned i = 0; i < bits_per_block; ++i) positions[i] = i;
    std::shuffle(positions.begin(), positions.end(), rng);
    for (unsigned i = 0; i < totals[b]; ++i) {
      const unsigned bit = unsigned(b) * bits_per_block + positions[i];
      bits[bit / 32] |= 1u << (bit % 32);
    }
  }
  return bits;
}

struct pattern_case {
  const char *name;
  unsigned blocks;
  unsigned bits_per_block;
  int96 k_base;
  void (*fill)(std::vector<unsigned> &bits, unsigned bits_per_block);
};

// Fills each block with the given numbers of set bits.
template <unsigned... Totals>
void fill_totals(std::vector<unsigned> &bits, unsigned bits_per_block)
{
  bits = bits_with_totals({Totals...}, bits_per_block, sizeof...(Totals) * 7 + bits_per_block);
}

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
    // Whole and partial batches; block 0's 2049 puts the record in the lone
    // candidate of batch 256, its 255 and 9 in batch 0.
    {"totals_1_7_8_9_255_2049", 6, 8192, {{77, 5, 0}}, fill_totals<1, 7, 8, 9, 255, 2049>},
    {"totals_2049_9_1", 3, 16384, {{78, 5, 0}}, fill_totals<2049, 9, 1>},
    {"totals_255_8", 2, 8192, {{79, 5, 0}}, fill_totals<255, 8>},
    {"totals_9_2048", 2, 8192, {{80, 5, 0}}, fill_totals<9, 2048>},
    {"empty_block_0", 3, 8192, {{81, 5, 0}}, fill_totals<0, 7, 2049>},
};

void PrintTo(const pattern_case &c, std::ostream *os) { *os << c.name; }

class frame_patterns : public ::testing::TestWithParam<pattern_case> {};

// Every set bit is tested exactly once, in the batch and lane the frame
// prescribes, with the k of its position; no factor is reported and the
// record is the prescribed candidate or the empty mark.
TEST_P(frame_patterns, test_each_set_bit_in_its_batch)
{
  const pattern_case &c = GetParam();
  std::vector<unsigned> bits(c.blocks * c.bits_per_block / 32, 0);
  c.fill(bits, c.bits_per_block);
  frame_run run;
  run.d_RES[0] = 0;
  run_frame<5>(bits, c.blocks, c.bits_per_block, c.k_base, {}, &run);
  const auto slots = expected_slots(bits, c.blocks, c.bits_per_block, k64(c.k_base));
  expect_batches(run, slots);
  EXPECT_EQ(run.d_RES[0], 0u);
  for (int i = 1; i < 80; ++i) EXPECT_EQ(run.d_RES[i], sentinel) << "word " << i;
  expect_record<5>(run, slots);
  expect_checksum<5>(run, slots);
}

// The device's path, one candidate per call, gives the lanes' checksum, and
// the checksum adds up over launches.
TEST_P(frame_patterns, one_candidate_per_call_gives_the_same_checksum)
{
  const pattern_case &c = GetParam();
  std::vector<unsigned> bits(c.blocks * c.bits_per_block / 32, 0);
  c.fill(bits, c.bits_per_block);
  frame_run lanes_run, single_run;
  run_frame<7>(bits, c.blocks, c.bits_per_block, c.k_base, {}, &lanes_run);
  run_frame<7, unsigned>(bits, c.blocks, c.bits_per_block, c.k_base, {}, &single_run);
  EXPECT_EQ(single_run.checksum_word(0), lanes_run.checksum_word(0));
  EXPECT_EQ(single_run.checksum_word(1), lanes_run.checksum_word(1));
  run_frame<7, unsigned>(bits, c.blocks, c.bits_per_block, c.k_base, {}, &single_run);
  EXPECT_EQ(single_run.checksum_word(0), 2 * lanes_run.checksum_word(0));
  EXPECT_EQ(single_run.checksum_word(1), 2 * lanes_run.checksum_word(1));
}

INSTANTIATE_TEST_SUITE_P(frame, frame_patterns, ::testing::ValuesIn(patterns),
                         [](const ::testing::TestParamInfo<pattern_case> &info) {
                           return std::string(info.param.name);
                         });

// The single bit at position 31 of thread 255's last word lands in slot 0.
TEST(frame, last_bit_of_thread_255_is_slot_0)
{
  std::vector<unsigned> bits(16384 / 32, 0);
  bits.back() = 0x80000000u;
  frame_run run;
  run_frame<3>(bits, 1, 16384, {{7, 0, 0}}, {}, &run);
  const unsigned long long k = 7 + 4620ull * 16383;
  ASSERT_EQ(run.calls.size(), 1u);
  EXPECT_EQ(run.calls[0], std::vector<unsigned long long>(lanes, k));
  expect_record<3>(run, {{k}});
}

// The stored factors: word 0 counts them, word 1 is W, slots 0 .. count - 1
// hold distinct chosen q, nothing is written beyond the last slot but the
// record.
template <int W>
void expect_factors(const frame_run &run, const std::vector<unsigned long long> &chosen, unsigned count)
{
  ASSERT_EQ(run.d_RES[0], count);
  ASSERT_EQ(run.d_RES[1], unsigned(W));
  std::set<unsigned long long> stored;
  const unsigned slots = std::min(count, 10u);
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
  EXPECT_EQ(stored.size(), size_t(slots));
  const int record = W == 8 ? 82 : 80;
  for (int i = 2 + W * int(slots); i < record; ++i) EXPECT_EQ(run.d_RES[i], sentinel) << "word " << i;
}

// Factors in the lanes that batches make special, each stored once: the last
// lane of a full batch, the lone candidate of a partial batch whose other
// lanes repeat it, and a partial batch whose every candidate is a factor.
TEST(frame, factors_in_last_and_repeated_lanes_are_stored_once)
{
  const std::vector<unsigned> totals = {9, 3, 2049};
  const auto bits = bits_with_totals(totals, 8192, 11);
  const int96 k_base{{0xfffffff0u, 9, 0}};
  const auto slots = expected_slots(bits, 3, 8192, k64(k_base));
  const std::vector<unsigned long long> chosen = {slots[0][7],    slots[0][8],   slots[1][0],   slots[1][1],
                                                  slots[1][2],    slots[2][2047], slots[2][2048]};
  frame_run run;
  run.d_RES[0] = 0;
  run_frame<6>(bits, 3, 8192, k_base, chosen, &run);
  expect_batches(run, slots);
  expect_factors<6>(run, chosen, unsigned(chosen.size()));
  expect_record<6>(run, slots);
}

// Chosen factors among random blocks: the count (accumulating over launches
// until the host clears it), and ten slots at most.
template <int W>
void check_factors(unsigned chosen_count, unsigned launches)
{
  const unsigned blocks = 4, bpb = 8192;
  std::vector<unsigned> bits(blocks * bpb / 32);
  std::mt19937 rng(W);
  for (auto &w : bits) w = rng() & rng();
  const int96 k_base{{0xfffff000u, 3, 0}};
  const auto slots = expected_slots(bits, blocks, bpb, k64(k_base));
  std::vector<unsigned long long> tested;
  for (const auto &s : slots) tested.insert(tested.end(), s.begin(), s.end());
  std::shuffle(tested.begin(), tested.end(), rng);
  const std::vector<unsigned long long> chosen(tested.begin(), tested.begin() + chosen_count / launches);

  frame_run run;
  run.d_RES[0] = 0;
  for (unsigned l = 0; l < launches; ++l) run_frame<W>(bits, blocks, bpb, k_base, chosen, &run);
  if (launches == 1) {
    expect_factors<W>(run, chosen, chosen_count);
  } else {
    ASSERT_EQ(run.d_RES[0], chosen_count);
  }
  expect_record<W>(run, slots);
}

TEST(frame, twelve_factors_in_a_class_keep_ten) { check_factors<5>(12, 1); }
TEST(frame, factors_count_across_launches) { check_factors<4>(12, 2); }
// Ten 8-word factors fill words 2..81; the record sits at 82..98.
TEST(frame, ten_factors_of_eight_words_and_the_record_apart) { check_factors<8>(10, 1); }
TEST(frame, seven_word_record_at_word_80) { check_factors<7>(10, 1); }

}  // namespace

namespace {

// One changed word of k or of the residue changes both halves of the mix,
// and the lane word mixes each lane as the plain word does.
TEST(residue_mix, any_changed_word_changes_both_halves)
{
  std::mt19937 rng(33);
  for (int round = 0; round < 2000; ++round) {
    wide_int<2> k{{unsigned(rng()), unsigned(rng())}};
    wide_int<6> residue;
    for (unsigned &w : residue.w) w = rng();
    const residue_mix<unsigned> before = mix_residue(k, residue);
    const unsigned word = unsigned(rng() % 8), flip = unsigned(rng()) | 1u << (rng() % 32);
    (word < 2 ? k.w[word] : residue.w[word - 2]) ^= flip;
    const residue_mix<unsigned> after = mix_residue(k, residue);
    ASSERT_NE(after.low, before.low) << "round " << round;
    ASSERT_NE(after.high, before.high) << "round " << round;
  }
}

}  // namespace
