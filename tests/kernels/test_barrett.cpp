// The Barrett squaring step, the initial residue and the whole
// exponentiation against GMP, for every width U = 3..8 and style, over the
// ranges of f the kernels of that width and style serve (their lowest level
// included, where the shift word count reaches 32), with the plain word and
// with the lane word.
#include <gtest/gtest.h>

#include <string>

#include "kernels/barrett_model.h"
#include "kernels/exponentiation.h"
#include "kernels/gmp_words.h"
#include "kernels/lanes.h"

namespace {

// A configuration and the sizes of f it serves: levels low_bits up to
// top_bits - 1 (f below 2^top_bits); a shift style runs one level at a time.
template <int U_, barrett_style Style, int low_bits_, int top_bits_, int FixedShift = 0, bool AllOnes = false,
          int W_ = U_>
struct step_case {
  using config = barrett_config<U_, W_, Style, U_ <= 4 ? 128 : 256, FixedShift, AllOnes>;
  static constexpr int low_bits = low_bits_, top_bits = top_bits_;
  static std::string name()
  {
    static const char *const styles[] = {"plain", "plus4", "per_step", "fixed"};
    std::string n = "U" + std::to_string(U_) + "_" + styles[Style];
    if (Style == barrett_fixed) n += AllOnes ? "_all_ones" : "_power";
    return n;
  }
};

struct case_names {
  template <typename Case>
  static std::string GetName(int)
  {
    return Case::name();
  }
};

// The widest ranges that the kernels of each width and style are selected
// for; styles no kernel of that width uses get the same margins. Per step at
// U = 6 stops below 2^188: a step's result reaches up to 13 f, which passes
// 2^192 for f near 2^189 (about one candidate in 700 there).
using step_cases = ::testing::Types<
    step_case<3, barrett_plain, 64, 89>, step_case<4, barrett_plain, 96, 120>,
    step_case<5, barrett_plain, 128, 152>, step_case<6, barrett_plain, 160, 183>,
    step_case<7, barrett_plain, 192, 215>, step_case<8, barrett_plain, 224, 247>,
    step_case<3, barrett_plus4, 68, 89>, step_case<4, barrett_plus4, 100, 121>,
    step_case<5, barrett_plus4, 132, 153>, step_case<6, barrett_plus4, 164, 185>,
    step_case<7, barrett_plus4, 196, 217>, step_case<8, barrett_plus4, 228, 249>,
    step_case<3, barrett_per_step, 64, 92>, step_case<4, barrett_per_step, 96, 124>,
    step_case<5, barrett_per_step, 128, 156>, step_case<6, barrett_per_step, 160, 188>,
    step_case<7, barrett_per_step, 192, 220>, step_case<8, barrett_per_step, 224, 252>,
    step_case<3, barrett_fixed, 64, 76, 64, true>, step_case<4, barrett_fixed, 96, 108, 96, true>,
    step_case<5, barrett_fixed, 128, 140, 128, true>, step_case<6, barrett_fixed, 160, 172, 160, true>,
    step_case<7, barrett_fixed, 192, 204, 192, true>, step_case<8, barrett_fixed, 224, 236, 224, true>,
    step_case<4, barrett_fixed, 80, 96, 80, false, 3>, step_case<5, barrett_fixed, 112, 128, 112, false, 4>,
    step_case<6, barrett_fixed, 144, 160, 144, false, 5>,
    step_case<7, barrett_fixed, 176, 192, 176, false, 6>,
    step_case<8, barrett_fixed, 208, 224, 208, false, 7>>;

template <typename Case>
class barrett : public ::testing::Test {
};
TYPED_TEST_SUITE(barrett, step_cases, case_names);

// One candidate modulus with its kernel argument and the exact u.
struct modulus_case {
  big f;
  unsigned shift;  // s = bit_min - (32U - 33), or 0 for the fixed style
  big u;
  unsigned long t_shift;  // S - extra bits
};

// The level of f (2^level <= f < 2^(level + 1)) for a shift style: the
// lowest and the highest often, as the shift words edge there. The fixed
// style spreads f over its whole range instead and ignores the level.
template <class Config>
int draw_level(edge_random &rng, int low_bits, int top_bits)
{
  if (!Config::takes_shift) return 0;
  const int levels = top_bits - low_bits;
  const int pick = int(rng.below(4));
  return pick == 0 ? low_bits : pick == 1 ? top_bits - 1 : low_bits + int(rng.below(levels));
}

template <class Config>
modulus_case draw_modulus(edge_random &rng, int low_bits, int top_bits, int level)
{
  constexpr int U = Config::U;
  modulus_case m;
  unsigned long s_bits;
  if (Config::takes_shift) {
    m.shift = unsigned(level - (32 * U - 33));
    m.f = rng.odd_in_range(pow2(level), pow2(level + 1));
    s_bits = level;
  } else {
    m.shift = 0;
    s_bits = Config::fixed_x - 32 * U;
    m.f = rng.odd_in_range(pow2(low_bits), pow2(top_bits), true);
  }
  big d = pow2(s_bits + 32 * U);
  if (!Config::takes_shift && Config::dividend_words * 32 == Config::fixed_x) mpz_sub_ui(d, d, 1);
  mpz_fdiv_q(m.u, d, m.f);
  m.t_shift = s_bits - Config::extra_bits;
  return m;
}

// The bound a step's result keeps: (2U + 3) f, 2f with four extra bits; the
// per-step style then reduces fully.
template <class Config>
unsigned long step_bound()
{
  return Config::style == barrett_plus4 ? 2 : 2 * Config::U + 3;
}

// One step from a: the words equal the integer model, the model's value is
// the true sq - qq f (no wrap), congruent to a^2 and below the style's bound;
// per step the mod_simple that follows gives a^2 mod f.
template <class Config>
void check_step(const modulus_case &m, const big &a, big *next)
{
  constexpr int U = Config::U, W = Config::W;
  const wide_int<W> f = to_wide<W>(m.f);
  const auto modulus = make_negated_modulus<U>(f);
  wide_int<U> aw = to_wide<U>(a);
  barrett_step<Config>(&aw, to_wide<U>(m.u), m.shift, modulus);

  const step_model model = barrett_step_model<U>(a, m.u, m.f, m.t_shift, Config::extra_bits);
  const std::string where = "a = " + a.hex() + ", f = " + m.f.hex();
  ASSERT_TRUE(model.t_fits) << where;
  ASSERT_TRUE(model.in_words) << where << ", a' = " << model.next.hex();
  ASSERT_EQ(to_big(aw).hex(), model.next.hex()) << where;
  big expected, bound;
  mpz_powm_ui(expected, a, 2, m.f);
  big reduced;
  mpz_mod(reduced, model.next, m.f);
  ASSERT_EQ(reduced.hex(), expected.hex()) << where;
  mpz_mul_ui(bound, m.f, step_bound<Config>());
  ASSERT_LT(mpz_cmp(model.next, bound), 0) << where << ", a' = " << model.next.hex();

  *next = model.next;
  if (Config::style == barrett_per_step) {
    wide_int<W> r;
    mod_simple(&r, aw, f, reciprocal_estimate(f));
    ASSERT_EQ(to_big(r).hex(), expected.hex()) << where;
    *next = expected;
  }
}

// A step's input is a previous step's output: below (2U + 1) f, 2f with
// four extra bits, f when every step reduces, and within the step's domain:
// a^2 < 2^(S + 32U), so that t fits U words, and a < 2^(32U - 16) for a
// truncated square.
template <class Config>
big step_input_limit(const modulus_case &m)
{
  constexpr int U = Config::U;
  const unsigned long input_bound = Config::style == barrett_plus4      ? 2
                                    : Config::style == barrett_per_step ? 1
                                                                        : 2 * U + 1;
  big input_limit, domain;
  mpz_mul_ui(input_limit, m.f, input_bound);
  mpz_sub_ui(domain, pow2(m.t_shift + Config::extra_bits + 32 * U), 1);
  mpz_sqrt(domain, domain);
  mpz_add_ui(domain, domain, 1);
  if (Config::truncated_square && mpz_cmp(domain, pow2(32 * U - 16)) > 0) domain = pow2(32 * U - 16);
  if (mpz_cmp(input_limit, domain) > 0) input_limit = domain;
  return input_limit;
}

// u from the division, the exact initial residue, a chain of steps from it,
// steps from random residues the previous step can produce, and whole
// exponentiations.
TYPED_TEST(barrett, steps_stay_congruent_and_bounded)
{
  using config = typename TypeParam::config;
  constexpr int U = config::U, W = config::W;
  edge_random rng(20 + U);
  for (int round = 0; round < 150; ++round) {
    const int level = draw_level<config>(rng, TypeParam::low_bits, TypeParam::top_bits);
    const modulus_case m = draw_modulus<config>(rng, TypeParam::low_bits, TypeParam::top_bits, level);
    const wide_int<W> f = to_wide<W>(m.f);
    const float ft = reciprocal_estimate(f);
    wide_int<U> u;
    div(&u, config::template dividend<unsigned>(m.shift), f, ft);
    ASSERT_EQ(to_big(u).hex(), m.u.hex()) << "f = " << m.f.hex();

    const auto modulus = make_negated_modulus<U>(f);
    wide_int<U> a0;
    initial_residue<config::q0_word>(&a0, u, config::q0_bits(m.shift), modulus);
    big expected;
    mpz_powm(expected, big(2), big(config::E0), m.f);
    ASSERT_EQ(to_big(a0).hex(), expected.hex()) << "2^E0 mod " << m.f.hex();

    big a = to_big(a0), next;
    for (int step = 0; step < 12; ++step) {
      check_step<config>(m, a, &next);
      if (::testing::Test::HasFatalFailure()) return;
      a = next;
    }
    const big input_limit = step_input_limit<config>(m);
    for (int step = 0; step < 12; ++step) {
      check_step<config>(m, rng.in_range(big(0), input_limit), &next);
      if (::testing::Test::HasFatalFailure()) return;
    }

    for (int steps : {0, 1, 7}) {
      const wide_int<W> r = exponentiate<config>(f, modulus, m.shift, steps);
      big e;  // E0 * 2^steps
      mpz_mul_2exp(e, big(config::E0), steps);
      mpz_powm(expected, big(2), e, m.f);
      ASSERT_EQ(to_big(r).hex(), expected.hex()) << "f = " << m.f.hex() << ", " << steps << " steps";
    }
  }
}

// One step as the kernels run it, per step with its mod_simple.
template <class Config, typename Word, typename Shape>
void kernel_step(wide_int<Config::U, Word> *a, const wide_int<Config::U, Word> &u, unsigned shift,
                 const Shape &modulus, const wide_int<Config::W, Word> &f, typename real_of<Word>::type ft)
{
  barrett_step<Config>(a, u, shift, modulus);
  if (Config::style == barrett_per_step) {
    wide_int<Config::W, Word> r;
    mod_simple(&r, *a, f, ft);
    *a = resize<Config::U>(r);
  }
}

// Eight moduli per call through the lane word; the lanes of a call share the
// kernel argument shift, so for a shift style they share the level. Every
// lane gives the plain word's ft, u, initial residue and steps (from the
// initial residue and from residues of its own), and its exponentiations
// equal 2^(E0 2^steps) mod f.
TYPED_TEST(barrett, lanes_give_the_plain_values)
{
  using config = typename TypeParam::config;
  constexpr int U = config::U, W = config::W;
  edge_random rng(40 + U);
  for (int batch = 0; batch < 25; ++batch) {
    const int level = draw_level<config>(rng, TypeParam::low_bits, TypeParam::top_bits);
    modulus_case m[word_lanes];
    wide_int<W> f[word_lanes];
    for (int i = 0; i < word_lanes; ++i) {
      m[i] = draw_modulus<config>(rng, TypeParam::low_bits, TypeParam::top_bits, level);
      f[i] = to_wide<W>(m[i].f);
    }
    const unsigned shift = m[0].shift;
    const wide_int<W, lane_word> lane_f = pack_lanes(f);
    const lane_real lane_ft = reciprocal_estimate(lane_f);
    wide_int<U, lane_word> lane_u;
    div(&lane_u, config::template dividend<lane_word>(shift), lane_f, lane_ft);
    const auto lane_modulus = make_negated_modulus<U>(lane_f);
    wide_int<U, lane_word> lane_a;
    initial_residue<config::q0_word>(&lane_a, lane_u, config::q0_bits(shift), lane_modulus);

    float ft[word_lanes];
    wide_int<U> u[word_lanes], a[word_lanes];
    for (int i = 0; i < word_lanes; ++i) {
      const std::string where = "lane " + std::to_string(i) + ", f = " + m[i].f.hex();
      ft[i] = reciprocal_estimate(f[i]);
      ASSERT_TRUE(same_value(lane_ft.lane(i), ft[i])) << where;
      div(&u[i], config::template dividend<unsigned>(shift), f[i], ft[i]);
      ASSERT_EQ(to_big(u[i]).hex(), m[i].u.hex()) << where;
      ASSERT_TRUE(same_value(lane_of(lane_u, i), u[i])) << where;
      initial_residue<config::q0_word>(&a[i], u[i], config::q0_bits(shift), make_negated_modulus<U>(f[i]));
      ASSERT_TRUE(same_value(lane_of(lane_a, i), a[i])) << where;
    }
    // A chain from the initial residues, then single steps from residues of
    // each lane's own range.
    for (int step = 0; step < 24; ++step) {
      if (step >= 12) {
        for (int i = 0; i < word_lanes; ++i)
          a[i] = to_wide<U>(rng.in_range(big(0), step_input_limit<config>(m[i])));
        lane_a = pack_lanes(a);
      }
      kernel_step<config>(&lane_a, lane_u, shift, lane_modulus, lane_f, lane_ft);
      for (int i = 0; i < word_lanes; ++i) {
        const std::string where =
            "lane " + std::to_string(i) + ", a = " + to_big(a[i]).hex() + ", f = " + m[i].f.hex();
        kernel_step<config>(&a[i], u[i], shift, make_negated_modulus<U>(f[i]), f[i], ft[i]);
        ASSERT_TRUE(same_value(lane_of(lane_a, i), a[i])) << where << ", step " << step;
      }
    }

    for (int steps : {0, 1, 7}) {
      const wide_int<W, lane_word> r = exponentiate<config>(lane_f, lane_modulus, shift, steps);
      big e;  // E0 * 2^steps
      mpz_mul_2exp(e, big(config::E0), steps);
      for (int i = 0; i < word_lanes; ++i) {
        big expected;
        mpz_powm(expected, big(2), e, m[i].f);
        ASSERT_EQ(to_big(lane_of(r, i)).hex(), expected.hex())
            << "lane " << i << ", f = " << m[i].f.hex() << ", " << steps << " steps";
      }
    }
  }
}

}  // namespace
