// The Fermat kernels through their table rows' launch entries, on device
// buffers holding hand-made bit arrays: the verification record of every kernel
// against GMP over its ranges, and the published factors, each reported by
// the kernel the selection gives its bit level, while the other candidates
// of the same launch are not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bignum/result_layout.h"
#include "gpu/runtime.h"
#include "kernels/fermat_cases.h"
#include "kernels/kernel_table.h"
#include "run/mystuff.h"
#include "support/device_buffer.h"

namespace {

constexpr unsigned bits_per_block = 8192;

const kernel_info_t *fermat_row(const char *name)
{
  for (int i = 0; i < fermat_kernel_count; ++i)
    if (std::strcmp(fermat_kernels[i].name, name) == 0) return &fermat_kernels[i];
  return nullptr;
}

struct launch_result {
  std::vector<unsigned> d_RES;
};

// One launch of a row over blocks of bits_per_block bits whose set bits are
// the given k offsets from k_base (in units of 4620), for the level bit_min.
launch_result launch_row(const kernel_info_t &row, unsigned n, unsigned long long k_base,
                         const std::vector<unsigned> &positions, int bit_min)
{
  unsigned blocks = 1;
  for (unsigned p : positions) blocks = std::max(blocks, p / bits_per_block + 1);
  std::vector<unsigned> bits(blocks * bits_per_block / 32, 0);
  for (unsigned p : positions) bits[p / 32] |= 1u << (p % 32);
  device_buffer<unsigned> device_bits(bits), d_RES(std::vector<unsigned>(RESULT_BUFFER_WORDS, 0));
  kernel_arguments_t a{};
  a.blocks = blocks;
  a.shared_bytes = bits_per_block * 2;
  a.exponent = n;
  a.k_base = int96{{unsigned(k_base), unsigned(k_base >> 32), 0}};
  a.bit_array = device_bits.data;
  a.bits_per_block = bits_per_block;
  a.d_RES = d_RES.data;
  a.shift = row.shift_c == 0 ? 0 : bit_min - row.shift_c;
  row.launch(&a);
  EXPECT_EQ(gpu_get_last_error(), 0);
  EXPECT_EQ(gpu_synchronize(), 0);
  launch_result r;
  r.d_RES = d_RES.copy_out();
  return r;
}

big words_big(const std::vector<unsigned> &d_RES, int first, int count)
{
  big r;
  mpz_import(r, size_t(count), -1, sizeof(unsigned), 0, 0, &d_RES[size_t(first)]);
  return r;
}

bool divides_a_fermat_number(const big &q, unsigned n)
{
  const big r = fermat_residue_big(q, n);
  big q_minus_one;
  mpz_sub_ui(q_minus_one, q, 1);
  return mpz_cmp_ui(r, 1) == 0 || mpz_cmp(r, q_minus_one) == 0;
}

// --- residues through the entry ---------------------------------------------

class fermat_entry : public ::testing::TestWithParam<fermat_kernel_case> {};

// One candidate per launch at a random bit of block 0, so thread 0 tests it
// and records it: q, W and the residue 2^(2^(n-2)) mod q, and no factor.
TEST_P(fermat_entry, records_the_residue_of_gmp)
{
  const fermat_kernel_case &c = GetParam();
  const kernel_info_t *row = fermat_row(c.name);
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->words, c.W);
  ASSERT_EQ(row->shift_c, c.shift_c());
  edge_random rng(500 + c.bit_max + 100 * c.J);
  unsigned n_lo = c.lowest_exponent();
  if (int(n_lo) < first_level(c) - 63) n_lo = unsigned(first_level(c) - 63);
  for (unsigned n :
       {n_lo, c.highest_exponent(), n_lo + unsigned(rng.below(c.highest_exponent() - n_lo + 1))}) {
    // The smallest and largest q of the kernel, of its lowest and highest
    // level, and random ones.
    std::vector<big> qs;
    for (int bits : {c.low_bits(), first_level(c), c.bit_max - 1}) {
      big lo = pow2(bits), hi = pow2(bits == c.low_bits() ? c.bit_max : bits + 1);
      if (mpz_cmp(hi, pow2(n + 64)) > 0) hi = pow2(n + 64);
      big k_lo, k_hi;
      mpz_sub_ui(k_lo, lo, 1);
      mpz_cdiv_q_2exp(k_lo, k_lo, n);
      mpz_sub_ui(k_hi, hi, 2);
      mpz_fdiv_q_2exp(k_hi, k_hi, n);
      if (mpz_cmp_ui(k_lo, 1) < 0) mpz_set_ui(k_lo, 1);
      if (mpz_cmp(k_lo, k_hi) > 0) continue;
      qs.push_back(fermat_q_big(to_u64(k_lo), n));
      qs.push_back(fermat_q_big(to_u64(k_hi), n));
      mpz_add_ui(k_hi, k_hi, 1);
      qs.push_back(fermat_q_big(to_u64(rng.in_range(k_lo, k_hi)), n));
    }
    for (const big &q : qs) {
      big kb;
      mpz_fdiv_q_2exp(kb, q, n);
      const unsigned long long k = to_u64(kb);
      const unsigned position = unsigned(std::min<unsigned long long>(rng.below(bits_per_block), k / 4620));
      const int bit_min = int(mpz_sizeinbase(q, 2)) - 1;
      const launch_result r = launch_row(*row, n, k - 4620ull * position, {position}, bit_min);
      const int record = verification_record_offset(c.W);
      ASSERT_EQ(r.d_RES[size_t(record)], unsigned(c.W));
      ASSERT_EQ(words_big(r.d_RES, record + 1, c.W).hex(), q.hex()) << "n = " << n;
      ASSERT_EQ(words_big(r.d_RES, record + 1 + c.W, c.W).hex(), fermat_residue_big(q, n).hex())
          << "q = " << q.hex() << ", n = " << n;
      ASSERT_EQ(r.d_RES[0], divides_a_fermat_number(q, n) ? 1u : 0u) << "q = " << q.hex();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(kernels, fermat_entry, ::testing::ValuesIn(fermat_kernel_cases()), case_name);

// --- published factors --------------------------------------------------------

struct known_factor {
  unsigned n;
  unsigned long long k;
  const char *q;  // decimal
  int bit_level;  // bit_min of the level that holds q
  unsigned m;     // q divides F_m
  const char *kernel;
};

// From the published list; the last column is the kernel of the selection
// table for n and bit_max_stage = bit_level + 1.
const known_factor known_factors[] = {
    {36, 25709319373ull, "1766730974551267606529", 70, 28, "virlan_barrett89_F32_63gs"},
    {54, 21626655ull, "389591181597081096683521", 78, 52, "virlan_barrett89_F32_63gs"},
    {79, 5940341195ull, "3590715923977960355577974656860161", 111, 77, "virlan_barrett120_F64_95gs"},
    {111, 1289179925ull, "3346902437331832346018436558958369334886401", 141, 107,
     "virlan_barrett152_F96_127gs"},
    {148, 37092477ull, "13235038053749721162769301995307025251972223086886913", 173, 146,
     "virlan_barrett183_F128_159gs"},
    {180, 313047661ull, "479744144560996421795040836675707785358665797968769873751310337", 208, 178,
     "virlan_barrett215_F160_191gs"},
    {207, 232905ull, "47905779865361936656012887182939964920375512098173614759150973091841", 224, 205,
     "virlan_barrett236_F192_223gs"},
};

// The factor at a bit of block 1 among candidates that divide no Fermat
// number, in both blocks; only the factor is reported, with W words. For
// n > m + 2 its residue is 1, for n = m + 2 it is q - 1; where n > m + 2 the
// same q is also run as k 2^(n - j) 2^(m + 2) + 1 at n = m + 2.
TEST(fermat_known_factors, are_reported_by_the_selected_kernel)
{
  for (const known_factor &f : known_factors) {
    big q;
    mpz_set_str(q, f.q, 10);
    ASSERT_EQ(fermat_q_big(f.k, f.n).hex(), q.hex()) << f.q;
    std::vector<std::pair<unsigned, unsigned long long>> forms = {{f.n, f.k}};
    if (f.n > f.m + 2) forms.push_back({f.m + 2, f.k << (f.n - f.m - 2)});
    for (const auto &form : forms) {
      const unsigned n = form.first;
      const unsigned long long k = form.second;
      const kernel_info_t *row = select_kernel(1, n, f.bit_level + 1);
      ASSERT_NE(row, nullptr) << f.q;
      if (n == f.n) {
        EXPECT_STREQ(row->name, f.kernel);
      }
      // The neighbours k - 4620 i are not factors (checked), the factor sits
      // at bit 8192 + 77.
      const unsigned factor_bit = bits_per_block + 77;
      const unsigned long long k_base = k - 4620ull * factor_bit;
      std::vector<unsigned> positions = {factor_bit,         0, 1, 31, 4000, bits_per_block + 76,
                                         bits_per_block + 78};
      for (unsigned p : positions) {
        if (p == factor_bit) continue;
        ASSERT_FALSE(divides_a_fermat_number(fermat_q_big(k_base + 4620ull * p, n), n));
      }
      const launch_result r = launch_row(*row, n, k_base, positions, f.bit_level);
      ASSERT_EQ(r.d_RES[0], 1u) << row->name << " for " << f.q << " at n = " << n;
      ASSERT_EQ(r.d_RES[1], unsigned(row->words));
      EXPECT_EQ(words_big(r.d_RES, 2, row->words).hex(), q.hex()) << row->name;
    }
  }
}

}  // namespace
