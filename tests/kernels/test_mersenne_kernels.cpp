// The double-Mersenne kernels through the launch entries of the rows the
// selection picks, on device buffers, on hand-made bit arrays: for every bit
// level the run admits (so on both sides of every hand-over), the
// verification record against GMP at the lowest and highest q and at a
// random q of the level; and the published factor of MM31 found among a
// sieve's worth of candidates.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bignum/result_layout.h"
#include "gpu/runtime.h"
#include "kernels/kernel_table.h"
#include "kernels/mersenne_gmp.h"
#include "run/mystuff.h"
#include "support/device_buffer.h"

namespace {

constexpr unsigned bits_per_block = 8192;

// One launch of a row over the blocks of `bits`, with the factor count
// cleared first as the class launcher does.
void launch_row(const kernel_info_t &row, uint64_t k_base, const std::vector<unsigned> &bits, unsigned shift,
                std::vector<unsigned> *d_RES)
{
  (*d_RES)[0] = 0;
  device_buffer<unsigned> device_bits(bits), device_RES(*d_RES);
  kernel_arguments_t a{};
  a.blocks = unsigned(bits.size() * 32 / bits_per_block);
  a.shared_bytes = bits_per_block * 4;  // room for every bit, 2 bytes each
  a.k_base = int96{{unsigned(k_base), unsigned(k_base >> 32), 0}};
  a.bit_array = device_bits.data;
  a.bits_per_block = bits_per_block;
  a.d_RES = device_RES.data;
  a.shift = int(shift);
  row.launch(&a);
  ASSERT_EQ(gpu_synchronize(), 0);
  ASSERT_EQ(gpu_get_last_error(), 0);
  *d_RES = device_RES.copy_out();
}

// The `count` words of d_RES from `first` on, least significant first.
big words_at(const std::vector<unsigned> &d_RES, int first, int count)
{
  big x;
  mpz_import(x, size_t(count), -1, sizeof(unsigned), 0, 0, d_RES.data() + first);
  return x;
}

// The record of a launch whose only candidate is k: W, q and 2^(2^p) mod q;
// the factor count says whether the residue is 2.
void check_single_candidate(const kernel_info_t &row, int bit_min, uint64_t k)
{
  std::vector<unsigned> bits(bits_per_block / 32, 0);
  bits[0] = 1;
  std::vector<unsigned> d_RES(RESULT_BUFFER_WORDS, 0);
  launch_row(row, k, bits, shift_of(row, bit_min), &d_RES);
  const std::string where =
      std::string(row.name) + ", level " + std::to_string(bit_min) + ", k = " + std::to_string(k);
  const int offset = verification_record_offset(row.words);
  const big q = mersenne_q_big(row.exponent_min, k);
  const big expected = mersenne_residue_big(row.exponent_min, q);
  ASSERT_EQ(int(d_RES[offset]), row.words) << where;
  ASSERT_EQ(words_at(d_RES, offset + 1, row.words).hex(), q.hex()) << where;
  ASSERT_EQ(words_at(d_RES, offset + 1 + row.words, row.words).hex(), expected.hex()) << where;
  ASSERT_EQ(d_RES[0], mpz_cmp_ui(expected, 2) == 0 ? 1u : 0u) << where;
}

// Every level the run admits, through the kernel the selection picks for it;
// every row is picked for some level.
TEST(mersenne_kernels, residues_match_gmp_at_the_ends_of_every_level)
{
  edge_random rng(31);
  std::vector<int> levels_per_row(mersenne_kernel_count, 0);
  for (const mersenne_levels &admitted : mersenne_admitted_levels)
    for (int bit_min = admitted.lowest_bit_min; bit_min < admitted.highest_bit_max; ++bit_min) {
      const kernel_info_t *row = select_kernel(0, admitted.p, bit_min + 1);
      ASSERT_NE(row, nullptr) << "MM" << admitted.p << ", level " << bit_min;
      ASSERT_EQ(row->exponent_min, admitted.p);
      ++levels_per_row[row - mersenne_kernels];
      const level_k_range level = mersenne_level(admitted.p, bit_min);
      std::vector<uint64_t> ks = {level.lo, level.hi};
      // q just below a power of two: the borrow runs through every word.
      const int j = bit_min - int(admitted.p);
      if (j > 0 && j < 63 && (1ull << j) >= level.lo && (1ull << j) <= level.hi) ks.push_back(1ull << j);
      big hi_end((unsigned long)level.hi);
      mpz_add_ui(hi_end, hi_end, 1);
      ks.push_back(mpz_get_ui(rng.in_range(big((unsigned long)level.lo), hi_end)));
      for (uint64_t k : ks) {
        check_single_candidate(*row, bit_min, k);
        if (HasFatalFailure()) return;
      }
    }
  for (int i = 0; i < mersenne_kernel_count; ++i)
    EXPECT_GT(levels_per_row[i], 0) << mersenne_kernels[i].name << " is selected for no level";
}

// Level 67 of MM31 holds q = 242557615644693265201 (k = 56474845800): among
// four blocks of candidates at a sieve's survivor density it is the one
// factor reported, and without its bit nothing is.
TEST(mersenne_kernels, the_factor_of_MM31_is_reported_and_nothing_else)
{
  const int bit_min = 67;
  const kernel_info_t *row = select_kernel(0, 31, bit_min + 1);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->name, "virlan_barrett89_M31gs");

  const uint64_t factor_k = 56474845800ull;
  const unsigned factor_bit = 3 * bits_per_block / 2 + 17;  // in block 1
  const uint64_t k_base = factor_k - uint64_t(NUM_CLASSES) * factor_bit;
  std::vector<unsigned> bits(4 * bits_per_block / 32, 0);
  std::mt19937 random(5);
  for (unsigned n = 0; n < 4 * bits_per_block; ++n)
    if (random() % 5 == 0) bits[n / 32] |= 1u << (n % 32);
  bits[factor_bit / 32] |= 1u << (factor_bit % 32);

  std::vector<unsigned> d_RES(RESULT_BUFFER_WORDS, 0);
  launch_row(*row, k_base, bits, shift_of(*row, bit_min), &d_RES);
  ASSERT_EQ(d_RES[0], 1u);
  EXPECT_EQ(d_RES[1], 3u);
  EXPECT_EQ(words_at(d_RES, 2, 3).hex(), mersenne_q_big(31, factor_k).hex());

  bits[factor_bit / 32] &= ~(1u << (factor_bit % 32));
  launch_row(*row, k_base, bits, shift_of(*row, bit_min), &d_RES);
  EXPECT_EQ(d_RES[0], 0u);
}

}  // namespace
