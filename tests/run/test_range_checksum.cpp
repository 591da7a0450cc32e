// The checksum of a range recomputed on the host: for every tested class of
// small ranges of both families and several kernels, the candidates that the
// sieve keeps, their residues from GMP and the mix give the sum and count
// that the kernels left, and chained in class order the range's value. A
// wrong residue, a skipped class or a candidate left out changes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bignum/result_layout.h"
#include "driver/startup.h"
#include "gpu/runtime.h"
#include "kernels/fermat_gmp.h"
#include "kernels/kernel_table.h"
#include "kernels/mersenne_gmp.h"
#include "run/class_launcher.h"
#include "run/k_range.h"
#include "run/range_checksum.h"
#include "run/range_result.h"
#include "sieve/gpusieve.h"

namespace {

struct range_case {
  const char *name;
  int fermat;
  unsigned exponent;
  int bit_min;
  unsigned long long k_min, k_max;  // the line's bounds
};

void PrintTo(const range_case &c, std::ostream *os) { *os << c.name; }

// A few k per class: the ranges hold a handful of candidates in each.
const range_case cases[] = {
    {"MM31_level_64", 0, 31, 64, 6000000000ull, 6000000000ull + 4620 * 40},
    {"MM61_level_100", 0, 61, 100, 300000000000ull, 300000000000ull + 4620 * 30},
    {"MM127_level_160", 0, 127, 160, 5000000000ull, 5000000000ull + 4620 * 20},
    {"F54_level_79", 1, 54, 79, 40000000ull, 40000000ull + 4620 * 40},
    {"F100_level_140", 1, 100, 140, 1ull << 40, (1ull << 40) + 4620 * 30},
    {"F200_level_250", 1, 200, 250, 1ull << 50, (1ull << 50) + 4620 * 20},
};

// One tested candidate as the host sees it: k and its residue in W words.
struct candidate {
  unsigned long long k;
  std::vector<unsigned> residue;
};

// A record ready to run the classes of the case through the class launcher,
// with few sieve primes so that classes are quick to set up.
void set_up_run(const range_case &c, mystuff_t *m, const kernel_info_t **kernel, k_range_t *k)
{
  mystuff_init(m);
  m->fermat = c.fermat;
  m->exponent = c.exponent;
  m->bit_min = c.bit_min;
  m->bit_max_stage = c.bit_min + 1;
  m->k_min = c.k_min;
  m->k_max = c.k_max;
  m->verbosity = 0;
  m->gpu_sieve_primes = 5000;
  m->gpu_sieve_primes_auto = 0;
  m->gpu_sieve_size = 1 << 22;
  m->gpu_sieve_processing_size = 8192;
  ASSERT_EQ(allocate_result_buffers(m, gpu_host_alloc, gpu_malloc), 0);
  *kernel = select_kernel(c.fermat, c.exponent, m->bit_max_stage);
  ASSERT_NE(*kernel, nullptr);
  *k = effective_k_range(c.fermat, c.exponent, c.bit_min, m->bit_max_stage, c.k_min, c.k_max);
}

struct host_class {
  int index;
  std::vector<candidate> candidates;
  unsigned long long device_sum, device_tested;
};

class range_checksum_test : public ::testing::TestWithParam<range_case> {
 protected:
  void SetUp() override { set_up_run(GetParam(), &m_, &kernel_, &k_); }
  void TearDown() override { gpusieve_release(&m_); }

  // Runs every tested class through the class launcher and keeps, for each,
  // the candidates its sieve left with their GMP residues.
  std::vector<host_class> run_range()
  {
    std::vector<host_class> classes;
    for (int i = 0; i < NUM_CLASSES; ++i) {
      if (!class_needed(m_.fermat, m_.exponent, k_.lo, i)) continue;
      const unsigned long long k_start = k_.lo + unsigned(i);
      unsigned long long resume_at;
      EXPECT_EQ(run_class(k_start, k_.hi, &m_, nullptr, &resume_at), 0);
      host_class hc{i, {}, 0, 0};
      const unsigned *words = m_.h_RES + RESULT_CHECKSUM_WORD;
      hc.device_sum = words[0] | (unsigned long long)words[1] << 32;
      hc.device_tested = words[2] | (unsigned long long)words[3] << 32;
      if (k_start <= k_.hi) {
        const unsigned long long count = (k_.hi - k_start) / NUM_CLASSES + 1;
        std::vector<unsigned> bits((count + 31) / 32);
        gpu_copy_to_host(bits.data(), m_.d_bitarray, bits.size() * sizeof(unsigned));
        for (unsigned long long n = 0; n < count; ++n)
          if (bits[n / 32] >> (n % 32) & 1) hc.candidates.push_back(with_residue(k_start + NUM_CLASSES * n));
      }
      classes.push_back(hc);
    }
    return classes;
  }

  candidate with_residue(unsigned long long k) const
  {
    const big q = m_.fermat ? fermat_q_big(k, m_.exponent) : mersenne_q_big(m_.exponent, k);
    const big r = m_.fermat ? fermat_residue_big(q, m_.exponent) : mersenne_residue_big(m_.exponent, q);
    candidate c{k, std::vector<unsigned>(size_t(kernel_->words), 0)};
    mpz_export(c.residue.data(), nullptr, -1, sizeof(unsigned), 0, 0, r);
    return c;
  }

  unsigned long long host_sum(const host_class &hc) const
  {
    unsigned long long sum = 0;
    for (const candidate &c : hc.candidates) sum += candidate_mix(c.k, c.residue.data(), kernel_->words);
    return sum;
  }

  // The classes' host sums chained in class order.
  unsigned long long host_chain(const std::vector<host_class> &classes) const
  {
    range_checksum_t c;
    range_checksum_start(&c);
    for (const host_class &hc : classes)
      range_checksum_add_class(&c, hc.index, class_checksum_t{host_sum(hc), hc.candidates.size()});
    return c.value;
  }

  mystuff_t m_;
  const kernel_info_t *kernel_ = nullptr;
  k_range_t k_{};
};

TEST_P(range_checksum_test, host_recomputes_the_range_from_the_sieve_and_gmp)
{
  std::vector<host_class> classes = run_range();
  ASSERT_EQ(classes.size(), size_t(NUM_TESTED_CLASSES));
  range_checksum_t device;
  range_checksum_start(&device);
  size_t tested = 0;
  for (const host_class &hc : classes) {
    ASSERT_EQ(hc.device_tested, hc.candidates.size()) << "class " << hc.index;
    ASSERT_EQ(hc.device_sum, host_sum(hc)) << "class " << hc.index;
    range_checksum_add_class(&device, hc.index, class_checksum_t{hc.device_sum, hc.device_tested});
    tested += hc.candidates.size();
  }
  ASSERT_GT(tested, size_t(NUM_TESTED_CLASSES)) << "the range tests too few candidates to show anything";
  EXPECT_EQ(host_chain(classes), device.value);
  EXPECT_EQ(device.tested, tested);

  // One wrong residue word, one class skipped, one candidate left out.
  std::vector<host_class> faulty = classes;
  size_t busy = 0;
  while (faulty[busy].candidates.size() < 2) ++busy;
  faulty[busy].candidates[1].residue[0] ^= 1u << 7;
  EXPECT_NE(host_chain(faulty), device.value) << "a wrong residue";
  faulty = classes;
  faulty.erase(faulty.begin() + 100);
  EXPECT_NE(host_chain(faulty), device.value) << "a skipped class";
  faulty = classes;
  faulty[busy].candidates.pop_back();
  EXPECT_NE(host_chain(faulty), device.value) << "a partly tested class";
}

INSTANTIATE_TEST_SUITE_P(ranges, range_checksum_test, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<range_case> &info) {
                           return std::string(info.param.name);
                         });

// k of a factor from its words, for both families, against the q that k
// makes: the published MM31 factor's k and random ks up to the limits.
TEST(factor_k, recovers_k_from_q)
{
  edge_random rng(28);
  for (unsigned p : {31u, 61u, 89u, 107u, 127u})
    for (int round = 0; round < 200; ++round) {
      const unsigned long long k =
          round == 0 ? mersenne_k_limit : to_u64(rng.in_range(big(1), big(1ul << 62)));
      const wide_int<8> q = to_wide<8>(mersenne_q_big(p, k));
      ASSERT_EQ(factor_k(0, p, q.w, 8), k) << "MM" << p;
    }
  for (unsigned n : {28u, 54u, 63u, 100u, 190u})
    for (int round = 0; round < 200; ++round) {
      const unsigned long long k = round == 0 ? ~0ull : to_u64(rng.in_range(big(1), pow2(64)));
      const wide_int<8> q = to_wide<8>(fermat_q_big(k, n));
      ASSERT_EQ(factor_k(1, n, q.w, 8), k) << "n = " << n;
    }
}

// A class that a stop ends after its first segment, its part kept (and
// carried through the checkpoint's companion) and the rest run on resume,
// adds up to the class run whole, factors included.
TEST(range_result, a_class_stopped_and_resumed_adds_up_to_the_whole)
{
  const range_case c{
      "MM31_level_67", 0, 31, 67, 56474845800ull - 4620ull * 1200000, 56474845800ull + 4620ull * 1200000};
  mystuff_t m;
  const kernel_info_t *kernel;
  k_range_t k;
  set_up_run(c, &m, &kernel, &k);
  m.gpu_sieve_size = 1 << 20;  // segments of 1 Mi candidates: three per class
  const int class_index = int((56474845800ull - k.lo) % NUM_CLASSES);  // holds the published factor
  ASSERT_TRUE(class_needed(0, 31, k.lo, class_index));
  const unsigned long long k_start = k.lo + unsigned(class_index);

  range_result_t whole;
  range_result_start(&whole);
  unsigned long long resume_at;
  ASSERT_EQ(run_class(k_start, k.hi, &m, nullptr, &resume_at), 0);
  range_result_add_class(&whole, &m, class_index);
  ASSERT_EQ(whole.factors.size(), 1u);
  EXPECT_STREQ(whole.factors[0].q, "242557615644693265201");

  range_result_t parts;
  range_result_start(&parts);
  const volatile sig_atomic_t stop = 1;
  ASSERT_EQ(run_class(k_start, k.hi, &m, &stop, &resume_at), 0);
  ASSERT_EQ(resume_at, k_start + 4620ull * (1 << 20));
  range_result_open_class(&parts, &m, class_index);
  EXPECT_EQ(parts.checksum.tested, 0u);
  ASSERT_EQ(run_class(resume_at, k.hi, &m, nullptr, &resume_at), 0);
  range_result_add_class(&parts, &m, class_index);
  EXPECT_EQ(parts.checksum.value, whole.checksum.value);
  EXPECT_EQ(parts.checksum.tested, whole.checksum.tested);
  EXPECT_EQ(parts.open_class, -1);
  ASSERT_EQ(parts.factors.size(), 1u);
  EXPECT_STREQ(parts.factors[0].q, whole.factors[0].q);
  gpusieve_release(&m);
}

}  // namespace
