// The per-exponent inverses and per-class bits to clear as the device leaves
// them in the tables: the worked values, and for every sieve prime a check
// with GMP that the inverse inverts the step and that the bit to clear is the
// first candidate of the segment the prime divides.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/runtime.h"
#include "run/mystuff.h"
#include "sieve/gpusieve.h"
#include "sieve/sieve_reference.h"
#include "sieve/sieve_state.h"
#include "sieve/sieve_tables.h"

namespace {

// Where each prime's state sits in the device tables, found through the row
// table the way the kernels find it.
struct prime_state_t {
  unsigned prime;
  unsigned inverse;
  unsigned bit_to_clear;
};

class SieveState : public ::testing::Test {
 protected:
  void TearDown() override { gpusieve_release(&mystuff); }

  void set_up(const sieve_case_t &c, int primes, int bit_max_stage = 80)
  {
    gpusieve_release(&mystuff);
    mystuff_init(&mystuff);
    mystuff.fermat = c.fermat;
    mystuff.exponent = c.exponent;
    mystuff.bit_max_stage = bit_max_stage;
    mystuff.gpu_sieve_primes_auto = 0;
    mystuff.gpu_sieve_primes = primes;
    mystuff.gpu_sieve_size = 4 << 20;
    gpusieve_init(&mystuff);
    gpusieve_init_exponent(&mystuff);
  }

  // The state of every prime index 5 ... N - 1.
  std::vector<prime_state_t> read_states()
  {
    int n = mystuff.gpu_sieve_primes;
    int rows = static_cast<int>(primes_per_thread);
    std::vector<unsigned> rowinfo(16896 + 2 * n);
    EXPECT_EQ(gpu_copy_to_host(rowinfo.data(), mystuff.d_rowinfo, 4 * rowinfo.size()), gpu_success);
    std::vector<unsigned char> pinfo(sieve_pinfo_bytes(rows));
    EXPECT_EQ(gpu_copy_to_host(pinfo.data(), mystuff.d_pinfo, pinfo.size()), gpu_success);

    std::vector<prime_state_t> states(n);
    // The prime and the inverse are the low 24 bits of their words.
    for (int i = 5; i < n; i++) {
      states[i] = {rowinfo[16896 + 2 * i] & 0xFFFFFF, rowinfo[16896 + 2 * i + 1] & 0xFFFFFF, 0};
    }
    for (int i = 5; i < 54; i++) {
      unsigned short slot;
      std::memcpy(&slot, &pinfo[2 * i], 2);
      states[i].bit_to_clear = slot;
    }
    for (int r = 0; r < rows; r++) {
      for (unsigned t = 0; t < 256; t++) {
        unsigned word;
        std::memcpy(&word, &pinfo[rowinfo[r] + 4 * t], 4);
        states[rowinfo[4224 + r] + t * rowinfo[8448 + r]].bit_to_clear = word & ~rowinfo[12672 + r];
      }
    }
    return states;
  }

  mystuff_t mystuff{};  // null buffers: set_up releases those of the case before
};

unsigned index_of(const std::vector<prime_state_t> &states, unsigned prime)
{
  for (unsigned i = 5; i < states.size(); i++) {
    if (states[i].prime == prime) return i;
  }
  ADD_FAILURE() << prime << " is no sieve prime";
  return 5;
}

TEST_F(SieveState, WorkedValues)
{
  struct {
    sieve_case_t c;
    unsigned long long k_base;
    unsigned prime, inverse, bit_to_clear;
  } cases[] = {
      {{0, 31}, 0, 13, 3, 10},           {{0, 127}, 0, 257, 43, 214},
      {{0, 61}, 123456789, 65537, 51619, 18645}, {{1, 34}, 0, 13, 6, 7},
      {{1, 34}, 0, 251, 47, 204},        {{0, 31}, 46200, 13, 3, 0},
  };
  for (const auto &w : cases) {
    SCOPED_TRACE(w.prime);
    set_up(w.c, 82486);
    gpusieve_init_class(&mystuff, w.k_base);
    std::vector<prime_state_t> states = read_states();
    const prime_state_t &s = states[index_of(states, w.prime)];
    EXPECT_EQ(s.inverse, w.inverse);
    EXPECT_EQ(s.bit_to_clear, w.bit_to_clear);
  }
}

// For every prime of the tables: the inverse inverts the step of c's
// candidates, and the bit to clear is the first of the segment at k_base whose
// candidate the prime divides.
void expect_states_of(const std::vector<prime_state_t> &states, const sieve_case_t &c,
                      unsigned long long k_base)
{
  mpz_t q0, step;
  mpz_inits(q0, step, nullptr);
  reference_candidate(q0, c, k_base);
  reference_candidate(step, c, k_base + 1);
  mpz_sub(step, step, q0);
  mpz_mul_ui(step, step, 4620);
  for (size_t i = 5; i < states.size(); i++) {
    const prime_state_t &s = states[i];
    unsigned long long d = mpz_fdiv_ui(step, s.prime);
    unsigned long long q = mpz_fdiv_ui(q0, s.prime);
    ASSERT_EQ(d * s.inverse % s.prime, 1u) << s.prime;
    ASSERT_LT(s.bit_to_clear, s.prime);
    ASSERT_EQ((q + s.bit_to_clear * d) % s.prime, 0u) << s.prime;
  }
  mpz_clears(q0, step, nullptr);
}

const sieve_case_t all_numbers[] = {{0, 31}, {0, 61}, {0, 89}, {0, 107}, {0, 127},
                                    {1, 28}, {1, 63}, {1, 64}, {1, 200}, {1, 223}};

// Every prime of the largest table, for each number the sieve serves and k
// bases across the 64-bit range, each far from the one before; the last is
// the largest k of residue 4619 mod 4620, where k / 4620 and k mod 4620 are
// both at their largest.
TEST_F(SieveState, EveryPrimeAgainstGmp)
{
  const unsigned long long k_bases[] = {0, 0xFFFFFF, 0x123456789ABCDEFull, 0x8000000000001234ull,
                                        ~0ull - 4619, ~0ull - 16};
  set_up(all_numbers[0], 1075000);
  for (const sieve_case_t &c : all_numbers) {
    mystuff.fermat = c.fermat;
    mystuff.exponent = c.exponent;
    gpusieve_init_exponent(&mystuff);
    for (unsigned long long k_base : k_bases) {
      SCOPED_TRACE(testing::Message() << (c.fermat ? "F" : "MM") << c.exponent << " " << k_base);
      unsigned step;
      ASSERT_FALSE(gpusieve_class_step(k_base, step));
      gpusieve_init_class(&mystuff, k_base);
      expect_states_of(read_states(), c, k_base);
    }
  }
}

// From one class to the next the set-up moves the bits it holds: steps from
// none to the largest, with few and many bits set, at both ends of the 64-bit
// range, for every prime of the largest table. The step is the same for
// every number, so one of each family at either end of its range serves.
TEST_F(SieveState, ClassStepsAgainstGmp)
{
  const unsigned steps[] = {1, 32, 7, 1023, 0, 2, 512, 1000, 4};
  const sieve_case_t numbers[] = {{0, 31}, {0, 127}, {1, 28}, {1, 223}};
  set_up(numbers[0], 1075000);
  for (const sieve_case_t &c : numbers) {
    mystuff.fermat = c.fermat;
    mystuff.exponent = c.exponent;
    gpusieve_init_exponent(&mystuff);
    for (unsigned long long k : {4620ull * 1000 + 11, ~0ull - 4619}) {
      gpusieve_init_class(&mystuff, k);
      for (unsigned step : steps) {
        k += step;
        SCOPED_TRACE(testing::Message() << (c.fermat ? "F" : "MM") << c.exponent << " " << k);
        unsigned taken;
        ASSERT_TRUE(gpusieve_class_step(k, taken));
        ASSERT_EQ(taken, step);
        gpusieve_init_class(&mystuff, k);
        expect_states_of(read_states(), c, k);
      }
    }
  }
}

TEST(ClassStep, BetweenTwoKBases)
{
  const unsigned long long held = 4620ull * 5000 + 17;
  unsigned step = 0;
  EXPECT_TRUE(class_step_between(held, held, step) && step == 0);
  EXPECT_TRUE(class_step_between(held, held + 1023, step) && step == 1023);
  EXPECT_FALSE(class_step_between(held, held + 1024, step));
  EXPECT_FALSE(class_step_between(held, held - 1, step));
  EXPECT_FALSE(class_step_between(~0ull, 0, step));
  EXPECT_FALSE(class_step_between(0, ~0ull, step));
  EXPECT_TRUE(class_step_between(~0ull - 1023, ~0ull, step) && step == 1023);
}

// The bits the tables hold follow them: moved by a segment they are the
// class's next segment; new inverses or new tables hold none.
TEST_F(SieveState, HeldBitsFollowTheTables)
{
  set_up({0, 61}, 82486);
  unsigned step;
  const unsigned long long k = 4620ull * 77 + 1;
  gpusieve_init_class(&mystuff, k);
  gpusieve_continue_class(&mystuff);
  const unsigned long long next = k + 4620ull * mystuff.gpu_sieve_size;
  EXPECT_FALSE(gpusieve_class_step(k + 2, step));
  ASSERT_TRUE(gpusieve_class_step(next + 2, step));
  gpusieve_init_class(&mystuff, next + 2);
  expect_states_of(read_states(), {0, 61}, next + 2);

  mystuff.bit_max_stage++;
  gpusieve_init_exponent(&mystuff);
  EXPECT_FALSE(gpusieve_class_step(next + 2, step));
  gpusieve_init_class(&mystuff, next + 2);
  gpusieve_release(&mystuff);
  gpusieve_init(&mystuff);
  gpusieve_init_exponent(&mystuff);
  EXPECT_FALSE(gpusieve_class_step(next + 2, step));

  // A segment past 2^64 holds no class.
  gpusieve_init_class(&mystuff, ~0ull - 4620 * 3);
  gpusieve_continue_class(&mystuff);
  EXPECT_FALSE(gpusieve_class_step(~0ull, step));
}

// Moving on by a segment: b' = (b - gpu_sieve_size) mod s for every prime.
TEST_F(SieveState, ContinueClassMovesEveryBitToClearBySegmentSize)
{
  set_up({0, 107}, 300000);
  for (int mi_bits : {4, 128, 2047}) {
    SCOPED_TRACE(mi_bits);
    mystuff.gpu_sieve_size = mi_bits << 20;
    gpusieve_init_class(&mystuff, 1234567890123ull);
    std::vector<prime_state_t> before = read_states();
    gpusieve_continue_class(&mystuff);
    std::vector<prime_state_t> after = read_states();
    long long size = static_cast<long long>(mi_bits) << 20;
    for (size_t i = 5; i < before.size(); i++) {
      long long s = before[i].prime;
      long long want = ((before[i].bit_to_clear - size) % s + s) % s;
      ASSERT_EQ(after[i].bit_to_clear, static_cast<unsigned>(want)) << s;
    }
  }
}

TEST_F(SieveState, WorkedAdvance)
{
  set_up({0, 31}, 82486);
  mystuff.gpu_sieve_size = 1 << 27;
  gpusieve_init_class(&mystuff, 0);
  ASSERT_EQ(read_states()[5].bit_to_clear, 10u);
  gpusieve_continue_class(&mystuff);
  EXPECT_EQ(read_states()[5].bit_to_clear, 2u);
}

TEST_F(SieveState, InversesAreKeptWhileTheKeyStays)
{
  set_up({0, 31}, 4918);
  unsigned poisoned = 12345;
  ASSERT_EQ(gpu_copy_to_device(mystuff.d_rowinfo + 16896 + 2 * 5 + 1, &poisoned, 4), gpu_success);
  gpusieve_init_exponent(&mystuff);
  EXPECT_EQ(read_states()[5].inverse, poisoned);

  mystuff.bit_max_stage++;
  gpusieve_init_exponent(&mystuff);
  EXPECT_EQ(read_states()[5].inverse, 3u);

  // Fresh tables need their inverses even when the key is the old one.
  gpusieve_release(&mystuff);
  mystuff.gpu_sieve_primes = 4918;
  gpusieve_init(&mystuff);
  gpusieve_init_exponent(&mystuff);
  EXPECT_EQ(read_states()[5].inverse, 3u);
}

}  // namespace
