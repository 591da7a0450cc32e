// The per-candidate test of every double-Mersenne kernel, run on the host,
// against GMP: at the lowest and highest k of every bit level the kernel is
// selected for (with the shift that level passes), at k = 2^j and 2^j - 1
// where the words of q borrow through, and at random k across its range.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernels/mersenne_configs.h"
#include "kernels/mersenne_gmp.h"

namespace {

// A kernel and the bit levels it serves: bit_max_stage from first to last.
template <class Config, int FirstBitMax, int LastBitMax>
struct kernel_case {
  using config = Config;
  static constexpr int first_bit_min = FirstBitMax - 1, last_bit_min = LastBitMax - 1;
};

#define RUZO_KERNEL_CASE(name, first, last)                      \
  struct name##_case : kernel_case<name##_config, first, last> { \
    static const char *name_text() { return #name; }             \
  }
RUZO_KERNEL_CASE(virlan_barrett89_M31gs, 65, 89);
RUZO_KERNEL_CASE(virlan_barrett96_M31gs, 90, 95);
RUZO_KERNEL_CASE(virlan_barrett108_M61gs, 97, 108);
RUZO_KERNEL_CASE(virlan_barrett120_M61gs, 109, 120);
RUZO_KERNEL_CASE(virlan_barrett128_M61gs, 121, 125);
RUZO_KERNEL_CASE(virlan_barrett128_M89gs, 113, 128);
RUZO_KERNEL_CASE(virlan_barrett140_M89gs, 129, 140);
RUZO_KERNEL_CASE(virlan_barrett152_M89gs, 141, 152);
RUZO_KERNEL_CASE(virlan_barrett160_M89gs, 153, 153);
RUZO_KERNEL_CASE(virlan_barrett152_M107gs, 129, 152);
RUZO_KERNEL_CASE(virlan_barrett160_M107gs, 153, 160);
RUZO_KERNEL_CASE(virlan_barrett172_M107gs, 161, 171);
RUZO_KERNEL_CASE(virlan_barrett183_M127gs, 161, 183);
RUZO_KERNEL_CASE(virlan_barrett185_M127gs, 184, 185);
RUZO_KERNEL_CASE(virlan_barrett188_M127gs, 186, 188);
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
  edge_random rng(p * 1000 + TypeParam::last_bit_min);
  for (int bit_min = TypeParam::first_bit_min; bit_min <= TypeParam::last_bit_min; ++bit_min) {
    const level_k_range level = mersenne_level(p, bit_min);
    const unsigned shift = config::takes_shift ? unsigned(bit_min - (32 * config::U - 33)) : 0u;
    std::vector<uint64_t> ks = {level.lo, level.lo + 1, level.hi - 1, level.hi};
    if (bit_min > int(p) && bit_min - int(p) < 63) {
      const uint64_t power = 1ull << (bit_min - int(p));
      for (uint64_t k : {power, power - 1})
        if (k >= level.lo && k <= level.hi) ks.push_back(k);
    }
    for (int i = 0; i < 20; ++i) ks.push_back(k_in(rng, level.lo, level.hi));
    for (uint64_t k : ks) {
      const mersenne_result<config::W, unsigned> r =
          mersenne_residue<config>(unsigned(k), unsigned(k >> 32), shift);
      const big q = mersenne_q_big(p, k);
      const big expected = mersenne_residue_big(p, q);
      const std::string where = "level " + std::to_string(bit_min) + ", k = " + std::to_string(k);
      ASSERT_EQ(to_big(r.q).hex(), q.hex()) << where;
      ASSERT_EQ(to_big(r.residue).hex(), expected.hex()) << where;
      ASSERT_EQ(mersenne_factor_found(r.residue), mpz_cmp_ui(expected, 2) == 0) << where;
    }
  }
}

// The published factor of MM31 and its neighbours.
TEST(mersenne_candidate_verdict, finds_the_factor_of_MM31_and_no_other)
{
  const uint64_t factor_k = 56474845800ull;  // q = 242557615644693265201, level 67
  const unsigned shift = 67 - 63;
  for (uint64_t k = factor_k - 4620; k <= factor_k + 4620; k += 4620) {
    const auto r = mersenne_residue<virlan_barrett89_M31gs_config>(unsigned(k), unsigned(k >> 32), shift);
    EXPECT_EQ(mersenne_factor_found(r.residue), k == factor_k) << "k = " << k;
  }
}

}  // namespace
