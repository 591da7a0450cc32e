// The Fermat kernels as test cases, from the kernel list: each kernel's
// ranges of n and q, the bit levels it is selected for, and its
// per-candidate test run on the host.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernels/fermat_gmp.h"
#include "kernels/fermat_kernel_list.h"
#include "kernels/fermat_test.h"

struct candidate_result {
  big q;
  big residue;
  bool factor;
};

template <class Config>
candidate_result run_fermat_candidate(unsigned long long k, unsigned n, unsigned shift)
{
  const auto out = fermat_test<Config>::test(wide_int<2>{{unsigned(k), unsigned(k >> 32)}}, {n, shift});
  EXPECT_TRUE(out.factor == 0u || out.factor == ~0u) << "a lane mask";
  return {to_big(out.q), to_big(out.residue), out.factor == ~0u};
}

// One Barrett squaring step of the kernel from a residue a (below 2^(32 U)),
// with u from the kernel's division: the a' the next step receives.
template <class Config>
big run_fermat_step(const big &a, unsigned long long k, unsigned n, unsigned shift)
{
  using barrett = typename Config::barrett;
  constexpr int U = Config::U, W = Config::W, J = Config::J;
  const wide_int<W> q = fermat_q<W, J>(shifted_k(unsigned(k), unsigned(k >> 32), n % 32));
  wide_int<U> u;
  div(&u, barrett::template dividend<unsigned>(shift), q, reciprocal_estimate(q));
  wide_int<U> next = to_wide<U>(a);
  barrett_step<barrett>(&next, u, shift, make_fermat_modulus<U, J, Config::q0_words>(q));
  return to_big(next);
}

struct fermat_kernel_case {
  const char *name;
  int J, bit_max, U, W;
  barrett_style style;
  int fixed_shift;
  candidate_result (*run)(unsigned long long k, unsigned n, unsigned shift);
  big (*step)(const big &a, unsigned long long k, unsigned n, unsigned shift);

  bool takes_shift() const { return style != barrett_fixed; }
  // C of shift = bit_min - C.
  int shift_c() const { return takes_shift() ? 32 * U - 33 : 0; }
  // The lowest q of the kernel's range is 2^low_bits: shift >= 1 (>= 5 with
  // four extra bits), or q >= 2^S for a fixed shift.
  int low_bits() const
  {
    return style == barrett_fixed ? fixed_shift : 32 * (U - 1) + (style == barrett_plus4 ? 4 : 0);
  }
  unsigned lowest_exponent() const { return J == 0 ? 28 : 32 * J; }
  unsigned highest_exponent() const { return 32 * J + 31; }
  // The shift a run passes for q: its bit level's bit_min - C.
  unsigned shift_for(const big &q) const
  {
    return takes_shift() ? unsigned(mpz_sizeinbase(q, 2) - 1 - shift_c()) : 0;
  }
};

inline const std::vector<fermat_kernel_case> &fermat_kernel_cases()
{
#define RUZO_FERMAT_CASE(name, J, bit_max, U, W, style, S, all_ones, blocks, shift_type) \
  {#name,                                                                                \
   J,                                                                                    \
   bit_max,                                                                              \
   U,                                                                                    \
   W,                                                                                    \
   barrett_##style,                                                                      \
   S,                                                                                    \
   &run_fermat_candidate<RUZO_FERMAT_CONFIG(U, W, style, S, all_ones, J)>,               \
   &run_fermat_step<RUZO_FERMAT_CONFIG(U, W, style, S, all_ones, J)>},
  static const std::vector<fermat_kernel_case> cases = {RUZO_FERMAT_KERNELS(RUZO_FERMAT_CASE)};
#undef RUZO_FERMAT_CASE
  return cases;
}

// The lowest bit_min the kernel selection gives this kernel: the previous
// kernel's bound in its range of n, or for the first the lowest level the
// work queue admits for that range.
inline int first_level(const fermat_kernel_case &c)
{
  static const int lowest_bit_min[] = {64, 64, 96, 128, 160, 192, 224};
  int level = lowest_bit_min[c.J];
  for (const fermat_kernel_case &other : fermat_kernel_cases()) {
    if (std::string(other.name) == c.name) break;
    if (other.J == c.J) level = other.bit_max;
  }
  return level;
}

inline std::string case_name(const ::testing::TestParamInfo<fermat_kernel_case> &info)
{
  return info.param.name;
}
