// The sieve end to end on the device: tables, inverses, bits to clear and the
// segment sieve together must leave exactly the candidates without a factor
// among the sieve primes, segment after segment of a class, for both number
// families, across prime counts and sieve sizes. Compared with an independent
// reference sieve and spot-checked with GMP.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <vector>

#include "gpu/runtime.h"
#include "run/k_range.h"
#include "run/mystuff.h"
#include "sieve/gpusieve.h"
#include "sieve/sieve_reference.h"
#include "sieve/sieve_rows_device.h"
#include "sieve/sieve_state.h"

namespace {

const std::vector<unsigned> &primes_of(int count)
{
  static std::map<int, std::vector<unsigned>> cache;
  auto found = cache.find(count);
  if (found == cache.end()) found = cache.emplace(count, reference_primes(count)).first;
  return found->second;
}

struct settings_t {
  int primes;          // GPUSievePrimes
  int sieve_mi_bits;   // GPUSieveSize
  int process_ki_bits; // GPUSieveProcessSize
};

class SegSieve : public ::testing::Test {
 protected:
  void TearDown() override { gpusieve_release(&mystuff); }

  void set_up(const sieve_case_t &c, const settings_t &s, int bit_max_stage = 80)
  {
    gpusieve_release(&mystuff);
    mystuff_init(&mystuff);
    mystuff.fermat = c.fermat;
    mystuff.exponent = c.exponent;
    mystuff.bit_max_stage = bit_max_stage;
    mystuff.gpu_sieve_primes_auto = 0;
    mystuff.gpu_sieve_primes = s.primes;
    mystuff.gpu_sieve_size = s.sieve_mi_bits << 20;
    mystuff.gpu_sieve_processing_size = s.process_ki_bits << 10;
    gpusieve_init(&mystuff);
    gpusieve_init_exponent(&mystuff);
    sieve_case = c;
  }

  std::vector<unsigned> device_bits(unsigned long long num_bits)
  {
    std::vector<unsigned> words((num_bits + 31) / 32);
    EXPECT_EQ(gpu_copy_to_host(words.data(), mystuff.d_bitarray, 4 * words.size()), gpu_success);
    return words;
  }

  // The class walk of the launcher: segments of gpu_sieve_size bits, the last
  // sieved up to the class's end and rounded up to whole factor-test blocks
  // with the excess cleared. Every segment is compared with the reference;
  // returns the number of segments.
  int expect_class(unsigned long long k_start, unsigned long long k_max)
  {
    const std::vector<unsigned> &primes = primes_of(mystuff.gpu_sieve_primes);
    unsigned long long size = static_cast<unsigned long long>(mystuff.gpu_sieve_size);
    unsigned long long pps = static_cast<unsigned long long>(mystuff.gpu_sieve_processing_size);
    gpusieve_init_class(&mystuff, k_start);
    int segments = 0;
    for (;;) {
      unsigned long long count = (k_max - k_start + 4620) / 4620;
      if (count == 0) break;
      unsigned long long bits = count < size ? pps * ((count + pps - 1) / pps) : count;
      gpusieve(&mystuff, count);
      if (count != bits) gpusieve_clear_excess(&mystuff, count, bits);
      segments++;

      unsigned long long tested = count < size ? count : size;
      std::vector<unsigned> expected = reference_segment(sieve_case, k_start, 0, tested, primes);
      std::vector<unsigned> actual = device_bits(count < size ? bits : size);
      for (unsigned long long n = 0; n < tested; n++) {
        bool want = expected[n / 32] >> (n % 32) & 1;
        bool got = actual[n / 32] >> (n % 32) & 1;
        if (want != got) {
          ADD_FAILURE() << "segment " << segments << " bit " << n << " (k = " << k_start + 4620 * n
                        << ") is " << got;
          return segments;
        }
      }
      for (unsigned long long n = tested; n < bits && n < size; n++) {
        if (actual[n / 32] >> (n % 32) & 1) {
          ADD_FAILURE() << "bit " << n << " past the class's end is set";
          return segments;
        }
      }
      k_start += size * 4620;
      if (k_start > k_max) break;
      gpusieve_continue_class(&mystuff);
    }
    return segments;
  }

  mystuff_t mystuff{};  // null buffers: set_up releases those of the case before
  sieve_case_t sieve_case;
};

// k_min not a multiple of 4620, a class that can hold factors, and a k range
// of about 2.4 segments: two full ones and a short, rounded last one.
unsigned long long first_k_of_class(const sieve_case_t &c, unsigned long long k_min,
                                    int from_class)
{
  int class_index = from_class;
  while (!class_needed(c.fermat, c.exponent, k_min, class_index)) class_index++;
  return k_min + static_cast<unsigned long long>(class_index);
}

TEST_F(SegSieve, BothFamiliesSeveralExponentsAcrossSegments)
{
  const sieve_case_t cases[] = {{0, 31}, {0, 127}, {1, 28}, {1, 63}, {1, 64}, {1, 200}};
  const unsigned long long k_mins[] = {123456789ull, 987654321987ull, 1ull << 40};
  for (const sieve_case_t &c : cases) {
    set_up(c, {82486, 4, 8});
    for (int i = 0; i < 2; i++) {
      SCOPED_TRACE(testing::Message() << (c.fermat ? "F" : "MM") << c.exponent << " class from "
                                      << 1000 * i);
      unsigned long long k_start = first_k_of_class(c, k_mins[i + (c.fermat ? 1 : 0)], 1000 * i);
      unsigned long long k_max = k_start + 4620ull * (2 * (4 << 20) + 1234567);
      EXPECT_EQ(expect_class(k_start, k_max), 3);
    }
  }
}

// The classes of a bit level in the launcher's order, each of one segment of
// two blocks: every class after the first starts from the bits to clear of
// the class before.
TEST_F(SegSieve, ClassesOfOneSegmentInTurn)
{
  for (const sieve_case_t &c : {sieve_case_t{0, 127}, sieve_case_t{1, 63}}) {
    set_up(c, {90000, 4, 8});
    const unsigned long long k_min = 987654321987ull;
    int classes = 0;
    for (int i = 0; i < 4620 && classes < 24; i++) {
      if (!class_needed(c.fermat, c.exponent, k_min, i)) continue;
      SCOPED_TRACE(testing::Message() << (c.fermat ? "F" : "MM") << c.exponent << " class " << i);
      const unsigned long long k_start = k_min + static_cast<unsigned long long>(i);
      unsigned step;
      EXPECT_EQ(gpusieve_class_step(k_start, step), classes > 0);
      EXPECT_EQ(expect_class(k_start, k_start + 4620ull * 70000), 1);
      classes++;
    }
  }
}

TEST_F(SegSieve, SmallestAndLargestPrimeCounts)
{
  // 54 primes: the special primes alone. 1075766: every row group.
  for (int primes : {0, 1075000}) {
    SCOPED_TRACE(primes);
    set_up({0, 61}, {primes, 4, 64});
    EXPECT_EQ(primes_per_thread, primes == 0 ? 0u : 4202u);
    unsigned long long k_start = first_k_of_class({0, 61}, 5000000001ull, 17);
    EXPECT_EQ(expect_class(k_start, k_start + 4620ull * ((4 << 20) + 65536 * 3 + 5)), 2);
  }
}

TEST_F(SegSieve, PrimeCountsAtRowGroupEdges)
{
  // Group 1 only; up to the crossover row and group 2's full row; into group
  // 3; one row of group 4.
  for (int primes : {310, 4918, 6966, 13110, 81206 + 256}) {
    SCOPED_TRACE(primes);
    set_up({1, 63}, {primes, 4, 16});
    unsigned long long k_start = first_k_of_class({1, 63}, 77777, 3);
    EXPECT_EQ(expect_class(k_start, k_start + 4620ull * ((4 << 20) + 100000)), 2);
  }
}

TEST_F(SegSieve, SieveAndProcessSizes)
{
  const settings_t settings[] = {{82486, 12, 24}, {82486, 36, 48}, {20000, 5, 40}};
  for (const settings_t &s : settings) {
    SCOPED_TRACE(testing::Message() << s.sieve_mi_bits << "M " << s.process_ki_bits << "K");
    set_up({0, 127}, s);
    unsigned long long k_start = first_k_of_class({0, 127}, 4620ull * 1000003 + 77, 2000);
    unsigned long long size = static_cast<unsigned long long>(s.sieve_mi_bits) << 20;
    EXPECT_EQ(expect_class(k_start, k_start + 4620ull * (size + 99999)), 2);
  }
}

// The worked run: MM31 with 90678 primes, the class from k = 4620000. Kept
// candidates have no factor among the sieve primes and removed ones have one,
// by GMP; block 0 keeps 12692 of its 65536 bits.
TEST_F(SegSieve, WorkedBlockOfMM31AndGmpSpotChecks)
{
  const sieve_case_t mm31 = {0, 31};
  set_up(mm31, {90000, 4, 8}, 89);
  ASSERT_EQ(mystuff.gpu_sieve_primes, 90678);
  gpusieve_init_class(&mystuff, 4620000);
  gpusieve(&mystuff, 65536);
  std::vector<unsigned> bits = device_bits(65536);
  int kept = 0;
  for (unsigned w : bits) kept += __builtin_popcount(w);
  EXPECT_EQ(kept, 12692);

  const std::vector<unsigned> &primes = primes_of(90678);
  mpz_t q;
  mpz_init(q);
  int kept_checked = 0, removed_checked = 0;
  for (unsigned n = 0; n < 65536 && (kept_checked < 20 || removed_checked < 20); n += 97) {
    reference_candidate(q, mm31, 4620000 + 4620ull * n);
    bool has_factor = false;
    for (size_t i = 5; i < primes.size() && !has_factor; i++) {
      has_factor = mpz_divisible_ui_p(q, primes[i]) != 0;
    }
    bool is_kept = bits[n / 32] >> (n % 32) & 1;
    EXPECT_NE(is_kept, has_factor) << "bit " << n;
    (is_kept ? kept_checked : removed_checked)++;
  }
  mpz_clear(q);
  EXPECT_GE(kept_checked, 20);
  EXPECT_GE(removed_checked, 20);
}

// Far into the longest segment a block's x = b - 65536 j nears -2^31, and a
// prime of row group 3 can miss its hit there (its candidate stays in). The
// last blocks of a 2047M-bit segment match the reference, misses included.
TEST_F(SegSieve, LastBlocksOfTheLongestSegment)
{
  set_up({0, 89}, {13622, 2047, 8});
  ASSERT_EQ(primes_per_thread, 53u);
  unsigned long long k_base = first_k_of_class({0, 89}, 31415926535ull, 4000);
  gpusieve_init_class(&mystuff, k_base);
  gpusieve(&mystuff, 1ull << 40);
  unsigned long long end = 2047ull << 20, first = end - 8 * 65536;
  std::vector<unsigned> expected = reference_segment({0, 89}, k_base, first, end, primes_of(13622));
  std::vector<unsigned> actual(expected.size());
  ASSERT_EQ(gpu_copy_to_host(actual.data(), mystuff.d_bitarray + first / 32, 4 * actual.size()),
            gpu_success);
  for (size_t w = 0; w < expected.size(); w++) {
    ASSERT_EQ(actual[w], expected[w]) << "word " << w << " of the last blocks";
  }
}

// The sieve covers the blocks of the requested bits: those come out as the
// reference has them, the rest of their last block 0, and the blocks after
// it are left as they were. The ends lie within a word, on a word's edge and
// on a block's edge.
TEST_F(SegSieve, SievesTheRequestedBitsOfWholeBlocks)
{
  set_up({1, 28}, {4918, 4, 8});
  const unsigned long long k_base = 4620ull * 99 + 1;
  constexpr unsigned long long checked = 4 * 65536;
  const std::vector<unsigned> expected = reference_segment({1, 28}, k_base, 0, checked, primes_of(4918));
  for (unsigned long long requested : {1ull, 65536ull + 1000, 65536ull + 4096, 2 * 65536ull}) {
    SCOPED_TRACE(requested);
    std::vector<unsigned> marker(checked / 32, 0x5A5A5A5Au);
    ASSERT_EQ(gpu_copy_to_device(mystuff.d_bitarray, marker.data(), 4 * marker.size()), gpu_success);
    gpusieve_init_class(&mystuff, k_base);
    gpusieve(&mystuff, requested);
    const std::vector<unsigned> bits = device_bits(checked);
    const unsigned long long end = (requested + 65535) / 65536 * 65536;
    for (unsigned long long n = 0; n < checked; n++) {
      const unsigned got = bits[n / 32] >> (n % 32) & 1;
      const unsigned sieved = expected[n / 32] >> (n % 32) & 1, left = marker[n / 32] >> (n % 32) & 1;
      const unsigned want = n < requested ? sieved : n < end ? 0 : left;
      ASSERT_EQ(got, want) << "bit " << n;
    }
  }
}

TEST_F(SegSieve, ClearExcessZeroesExactlyTheRange)
{
  set_up({0, 89}, {54, 4, 8});
  struct {
    unsigned long long first_bit, end_bit;
  } cases[] = {{100, 8192}, {96, 8192}, {0, 64}, {8191, 8192}, {5000, 5000}, {6000, 5000},
               {1, 3 * 8192 * 32 + 40}, {130, 150}};
  const unsigned words = 4 * 8192;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.first_bit << " " << c.end_bit);
    std::vector<unsigned> before(words);
    for (unsigned i = 0; i < words; i++) before[i] = 0x9E3779B9u * (i + 1);
    ASSERT_EQ(gpu_copy_to_device(mystuff.d_bitarray, before.data(), 4 * words), gpu_success);
    gpusieve_clear_excess(&mystuff, c.first_bit, c.end_bit);
    std::vector<unsigned> after = device_bits(32ull * words);
    for (unsigned long long n = 0; n < 32ull * words; n++) {
      bool cleared = n >= c.first_bit && n < c.end_bit / 32 * 32;
      bool want = cleared ? false : (before[n / 32] >> (n % 32) & 1);
      ASSERT_EQ(after[n / 32] >> (n % 32) & 1, want) << "bit " << n;
    }
  }
}

// The quotient of a bit by a prime above 2^16 through its reciprocal (at
// most 2^16) is the high word of their 64-bit product, for every reciprocal
// and bits across the whole range of a word.
TEST(SieveRows, QuotientsOfLargePrimesAreTheProductsHighWord)
{
  const int edges[] = {INT_MIN, INT_MIN + 1, -65537, -65536, -65535, -1, 0, 1, 65535, 65536, INT_MAX};
  std::mt19937 random(20261223);
  for (unsigned reciprocal = 1; reciprocal <= 65536; reciprocal++) {
    std::vector<int> xs(std::begin(edges), std::end(edges));
    for (int i = 0; i < 16; i++) xs.push_back(static_cast<int>(random()));
    for (int x : xs) {
      const int high = static_cast<int>((static_cast<long long>(x) * reciprocal) >> 32);
      ASSERT_EQ(sieve_rows::quotient_high<true>(x, reciprocal), high) << x << " " << reciprocal;
      ASSERT_EQ(sieve_rows::quotient_high<false>(x, reciprocal), high) << x << " " << reciprocal;
    }
  }
}

}  // namespace
