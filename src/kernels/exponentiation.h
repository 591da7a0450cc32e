// The exponentiation every factor-test kernel runs per candidate, written
// once over a Barrett configuration: ft, u = floor(D / f), the initial
// residue 2^E0 mod f, a number of squaring steps in the configured style and
// the final reduction to 0 <= a < f.
//
// Styles: plain takes the kernel argument shift (S = bit_min) and reduces at
// the end with mod_simple; plus4 takes shift too, computes the quotient with
// four extra bits and ends with one conditional subtraction; per_step takes
// shift and reduces with mod_simple after every step; fixed has a constant S
// and a truncated square and ends with mod_simple.
#pragma once

#include <utility>

#include "kernels/barrett.h"
#include "kernels/div.h"
#include "kernels/mod_simple.h"

enum barrett_style { barrett_plain, barrett_plus4, barrett_per_step, barrett_fixed };

// U words of residue and u, W = U or U - 1 words of f, E0 the initial
// exponent. For the fixed style, S = FixedShift and u's dividend is
// 2^(S + 32U) - 1 when AllOnes, else 2^(S + 32U). For the others the kernel
// argument shift = s gives S = s + 32 (U - 1) - 1 and the dividend 2^(S + 32U),
// the single word 2^(s - 1) in word 2U - 1.
template <int U_, int W_, barrett_style Style, int E0_, int FixedShift = 0, bool AllOnes = false>
struct barrett_config {
  static constexpr int U = U_;
  static constexpr int W = W_;
  static constexpr int E0 = E0_;
  static constexpr barrett_style style = Style;
  static constexpr bool takes_shift = Style != barrett_fixed;
  static constexpr int extra_bits = Style == barrett_plus4 ? 4 : 0;
  static constexpr bool truncated_square = !takes_shift;

  static constexpr int fixed_x = FixedShift + 32 * U;  // the dividend's exponent X
  static constexpr int dividend_words = takes_shift ? 2 * U : AllOnes ? fixed_x / 32 : fixed_x / 32 + 1;
  // S - extra_bits = 32 t_word + t_bits, X - E0 = 32 q0_word + q0_bits.
  static constexpr int t_word = takes_shift ? U - 1 : FixedShift / 32;
  static constexpr int q0_word = takes_shift ? 2 * U - 1 - E0 / 32 : (fixed_x - E0) / 32;

  static_assert(W == U || W == U - 1, "f has U or U - 1 words");
  static_assert(E0 >= 32 * U, "2^(32U) divides 2^E0");
  static_assert(takes_shift || !AllOnes || fixed_x % 32 == 0, "an all-ones dividend fills its words");

  RUZO_INLINE static unsigned t_bits(unsigned shift)
  {
    return takes_shift ? shift - 1 - extra_bits : unsigned(FixedShift % 32);
  }
  RUZO_INLINE static unsigned q0_bits(unsigned shift)
  {
    return takes_shift ? shift - 1 : unsigned((fixed_x - E0) % 32);
  }

  template <typename Word>
  RUZO_INLINE static wide_int<dividend_words, Word> dividend(unsigned shift)
  {
    wide_int<dividend_words, Word> d{};
    if (takes_shift) {
      d.w[2 * U - 1] = Word(1) << (shift - 1);
    } else if (AllOnes) {
      RUZO_UNROLL
      for (int i = 0; i < dividend_words; ++i) d.w[i] = ~Word(0);
    } else {
      d.w[fixed_x / 32] = Word(1) << (fixed_x % 32);
    }
    return d;
  }
};

// One squaring step of the configuration.
template <class Config, typename Word, typename Shape>
RUZO_INLINE void barrett_step(wide_int<Config::U, Word> *a, const wide_int<Config::U, Word> &u,
                              unsigned shift, const Shape &modulus)
{
  barrett_square_step<Config::t_word, Config::extra_bits, Config::truncated_square>(
      a, u, Config::t_bits(shift), modulus);
}

// One squaring step of the configuration, fully reduced in the per-step style.
template <class Config, typename Word, typename Shape>
RUZO_INLINE void exponentiation_step(wide_int<Config::U, Word> *a, const wide_int<Config::U, Word> &u,
                                     const wide_int<Config::W, Word> &f, typename real_of<Word>::type ft,
                                     unsigned shift, const Shape &modulus)
{
  barrett_step<Config>(a, u, shift, modulus);
  if (Config::style == barrett_per_step) {
    wide_int<Config::W, Word> r;
    mod_simple(&r, *a, f, ft);
    *a = resize<Config::U>(r);
  }
}

// One copy of the step per index, written out by the front end: no unrolling
// threshold of the compiler folds a long sequence back into a loop.
template <class Config, int... I, typename Word, typename Shape>
RUZO_INLINE void exponentiation_steps(std::integer_sequence<int, I...>, wide_int<Config::U, Word> *a,
                                      const wide_int<Config::U, Word> &u, const wide_int<Config::W, Word> &f,
                                      typename real_of<Word>::type ft, unsigned shift, const Shape &modulus)
{
  ((void(I), exponentiation_step<Config>(a, u, f, ft, shift, modulus)), ...);
}

// 2^(E0 2^steps) mod f, exact. shift is the kernel argument (ignored by the
// fixed style); modulus forms the multiples of f (barrett.h). The steps run
// in passes of StepsPerPass unrolled steps, then the rest one by one; with a
// constant steps and StepsPerPass = steps the whole sequence is unrolled.
template <class Config, int StepsPerPass = 1, typename Word, typename Shape>
RUZO_INLINE wide_int<Config::W, Word> exponentiate(const wide_int<Config::W, Word> &f, const Shape &modulus,
                                                   unsigned shift, int steps)
{
  constexpr int U = Config::U, W = Config::W;
  const typename real_of<Word>::type ft = reciprocal_estimate(f);
  wide_int<U, Word> u;
  div(&u, Config::template dividend<Word>(shift), f, ft);
  wide_int<U, Word> a;
  initial_residue<Config::q0_word>(&a, u, Config::q0_bits(shift), modulus);

  int i = 0;
  for (; i + StepsPerPass <= steps; i += StepsPerPass)
    exponentiation_steps<Config>(std::make_integer_sequence<int, StepsPerPass>{}, &a, u, f, ft, shift,
                                 modulus);
  for (; i < steps; ++i) exponentiation_step<Config>(&a, u, f, ft, shift, modulus);

  wide_int<W, Word> r;
  if (Config::style == barrett_per_step) return resize<W>(a);
  if (Config::style == barrett_plus4) {
    subtract_if_ge(&r, a, f);
    return r;
  }
  mod_simple(&r, a, f, ft);
  return r;
}
