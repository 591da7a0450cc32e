// The per-candidate test of every double-Mersenne kernel, run on the host
// without the frame, against GMP: at the lowest and highest k of every bit
// level the table selects the kernel for (with the shift that level passes),
// at k = 2^j and 2^j - 1 where the words of q borrow through, and at many
// random k of each level.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernels/mersenne_configs.h"
#include "kernels/mersenne_gmp.h"

namespace {

// A kernel's configuration and its name in the table.
#define RUZO_KERNEL_CASE(name)                       \
  struct name##_case {                               \
    using config = name##_config;                    \
    static const char *name_text() { return #name; } \
  }
RUZO_KERNEL_CASE(virlan_barrett89_M31gs);
RUZO_KERNEL_CASE(virlan_barrett96_M31gs);
RUZO_KERNEL_CASE(virlan_barrett108_M61gs);
RUZO_KERNEL_CASE(virlan_barrett120_M61gs);
RUZO_KERNEL_CASE(virlan_barrett128_M61gs);
RUZO_KERNEL_CASE(virlan_barrett128_M89gs);
RUZO_KERNEL_CASE(virlan_barrett140_M89gs);
RUZO_KERNEL_CASE(virlan_barrett152_M89gs);
RUZO_KERNEL_CASE(virlan_barrett160_M89gs);
RUZO_KERNEL_CASE(virlan_barrett152_M107gs);
RUZO_KERNEL_CASE(virlan_barrett160_M107gs);
RUZO_KERNEL_CASE(virlan_barrett172_M107gs);
RUZO_KERNEL_CASE(virlan_barrett183_M127gs);
RUZO_KERNEL_CASE(virlan_barrett185_M127gs);
RUZO_KERNEL_CASE(virlan_barrett188_M127gs);
#undef RUZO_KERNEL_CASE

struct case_names {
  template <typename Case>
  static std::string GetName(int)
  {
    return Case::name_text();
  }
};

using kernel_cases =
    ::testing::Types<virlan_barrett89_M31gs_case, virlan_barrett96_M31gs_case, virlan_barrett108_M61gs_case,
                     virlan_barrett120_M61gs_case, virlan_barrett128_M61gs_case, virlan_barrett128_M89gs_case,
                     virlan_barrett140_M89gs_case, virlan_barrett152_M89gs_case, virlan_barrett160_M89gs_case,
                     virlan_barrett152_M107gs_case, virlan_barrett160_M107gs_case,
                     virlan_barrett172_M107gs_case, virlan_barrett183_M127gs_case,
                     virlan_barrett185_M127gs_case, virlan_barrett188_M127gs_case>;

template <typename Case>
class mersenne_candidate : public ::testing::Test {
};
TYPED_TEST_SUITE(mersenne_candidate, kernel_cases, case_names);

uint64_t k_in(edge_random &rng, uint64_t lo, uint64_t hi)
{
  big hi_end((unsigned long)hi);
  mpz_add_ui(hi_end, hi_end, 1);
  return mpz_get_ui(rng.in_range(big((unsigned long)lo), hi_end));
}

TYPED_TEST(mersenne_candidate, residues_match_gmp_at_every_level)
{
  using config = typename TypeParam::config;
  constexpr unsigned p = config::p;
  const row_levels levels = levels_selecting(TypeParam::name_text());
  ASSERT_LE(levels.first_bit_min, levels.last_bit_min) << "the selection gives the kernel a level";
  const kernel_info_t &row = *select_kernel(0, p, levels.first_bit_min + 1);
  edge_random rng(p * 1000 + levels.last_bit_min);
  for (int bit_min = levels.first_bit_min; bit_min <= levels.last_bit_min; ++bit_min) {
    const level_k_range level = mersenne_level(p, bit_min);
    const unsigned shift = shift_of(row, bit_min);
    std::vector<uint64_t> ks = {level.lo, level.lo + 1, level.hi - 1, level.hi};
    // k = 2^j, whose q = 2^(j+p+1) - 2^(j+1) + 1 borrows through every word
    // below its top, 2^j - 1, and k whose low word is all zeros or all ones.
    const uint64_t power = bit_min - int(p) < 63 ? 1ull << (bit_min - int(p)) : 0;
    const uint64_t w0_zero = (level.lo + 0xFFFFFFFFull) & ~0xFFFFFFFFull;
    for (uint64_t k : {power, power - 1, w0_zero, w0_zero - 1, w0_zero + uint64_t(0xFFFFFFFFu)})
      if (k >= level.lo && k <= level.hi) ks.push_back(k);
    for (int i = 0; i < 20; ++i) ks.push_back(k_in(rng, level.lo, level.hi));
    for (uint64_t k : ks) {
      const candidate_outcome<config::W> r =
          mersenne_test<config>::test(wide_int<2>{{unsigned(k), unsigned(k >> 32)}}, {0, shift});
      const big q = mersenne_q_big(p, k);
      const big expected = mersenne_residue_big(p, q);
      const std::string where = "level " + std::to_string(bit_min) + ", k = " + std::to_string(k);
      ASSERT_EQ(to_big(r.q).hex(), q.hex()) << where;
      ASSERT_EQ(to_big(r.residue).hex(), expected.hex()) << where;
      ASSERT_EQ(r.factor, mpz_cmp_ui(expected, 2) == 0 ? ~0u : 0u) << where;
    }
  }
}

// The published factor of MM31 and its neighbours.
TEST(mersenne_candidate_verdict, finds_the_factor_of_MM31_and_no_other)
{
  const uint64_t factor_k = 56474845800ull;  // q = 242557615644693265201, level 67
  const unsigned shift = 67 - 63;
  for (uint64_t k = factor_k - 4620; k <= factor_k + 4620; k += 4620) {
    const candidate_outcome<3> r = mersenne_test<virlan_barrett89_M31gs_config>::test(
        wide_int<2>{{unsigned(k), unsigned(k >> 32)}}, {0, shift});
    EXPECT_EQ(r.factor, k == factor_k ? ~0u : 0u) << "k = " << k;
  }
}

}  // namespace
