// The per-candidate test of the double-Mersenne kernels, a pure function of
// k and the kernel argument shift: q from k, 2^(2^p) mod q by repeated Barrett
// squaring from 2^E0, and the verdict q | MMp, that is 2^(2^p) = 2 (mod q).
// The kernel frame runs it on every surviving candidate.
#pragma once

#include "kernels/exponentiation.h"
#include "kernels/kernel_frame.h"
#include "kernels/mersenne_modulus.h"

// How a kernel forms the multiples of q: the negated modulus with the
// general initial form, the negated modulus with an initial form over the
// words q0 can occupy, or the split form of q.
enum mersenne_modulus_form { mersenne_negated_general, mersenne_negated_special, mersenne_split_q };

// A member of the family. StepsPerPass = 0 unrolls all steps. q0_words: the
// words of floor(2^E0 / q) over the kernel's range (special and split forms).
template <int P, class Barrett, mersenne_modulus_form Form, int Q0Words, int StepsPerPass, int MinBlocks>
struct mersenne_config {
  using barrett = Barrett;
  static constexpr int p = P;
  static constexpr int U = Barrett::U;
  static constexpr int W = Barrett::W;
  static constexpr bool takes_shift = Barrett::takes_shift;
  // 2^(E0 2^steps) = 2^(2^p).
  static constexpr int steps = P - (Barrett::E0 == 128 ? 7 : 8);
  static constexpr int steps_per_pass = StepsPerPass == 0 ? steps : StepsPerPass;
  // A long unrolled sequence overflows a CPU core's instruction cache (the 99
  // unrolled steps of MM107 above 2^160 ran at half the rate of four-step
  // passes), so the host keeps its passes short.
  static constexpr int host_steps_per_pass = steps_per_pass < 4 ? steps_per_pass : 4;
  static constexpr mersenne_modulus_form form = Form;
  static constexpr int q0_words = Q0Words;
  static constexpr int min_blocks = MinBlocks;

  static_assert(Barrett::E0 == 128 || Barrett::E0 == 256, "E0 is 2^7 or 2^8");
};

template <class Config, typename Word>
RUZO_INLINE auto make_mersenne_modulus(const wide_int<Config::W, Word> &q, Word k_lo, Word k_hi)
{
  constexpr int U = Config::U, W = Config::W;
  if constexpr (Config::form == mersenne_negated_general) {
    return make_negated_modulus<U>(q);
  } else if constexpr (Config::form == mersenne_negated_special) {
    mersenne_negated_modulus<U, W, Config::q0_words, Word> m;
    negate(&m.nf, q);
    return m;
  } else {
    mersenne_split_modulus<Config::p, U, Config::q0_words, Word> m;
    m.form = mersenne_split_form<Config::p, U - m.offset>(k_lo, k_hi);
    return m;
  }
}

// 2^(2^p) mod q, 0 <= residue < q, for q = mersenne_q(k).
template <class Config, typename Word>
RUZO_INLINE wide_int<Config::W, Word> mersenne_residue(const wide_int<Config::W, Word> &q, Word k_lo,
                                                       Word k_hi, unsigned shift)
{
#if defined(__CUDA_ARCH__)
  constexpr int steps_per_pass = Config::steps_per_pass;
#else
  constexpr int steps_per_pass = Config::host_steps_per_pass;
#endif
  return exponentiate<typename Config::barrett, steps_per_pass>(
      q, make_mersenne_modulus<Config>(q, k_lo, k_hi), shift, Config::steps);
}

// residue = 2: word 0 is 2 and every other word 0. A lane mask.
template <int W, typename Word>
RUZO_INLINE Word mersenne_factor_found(const wide_int<W, Word> &residue)
{
  Word rest = residue.w[0] ^ Word(2);
  RUZO_UNROLL
  for (int i = 1; i < W; ++i) rest |= residue.w[i];
  return equal_mask(rest, Word(0));
}

// The test policy of the kernel frame.
template <class Config>
struct mersenne_test {
  static constexpr int W = Config::W;

  template <typename Word>
  RUZO_INLINE static candidate_outcome<W, Word> test(const wide_int<2, Word> &k,
                                                     const candidate_arguments &arguments)
  {
    candidate_outcome<W, Word> o;
    o.q = mersenne_q<Config::p, W>(k.w[0], k.w[1]);
    o.residue = mersenne_residue<Config>(o.q, k.w[0], k.w[1], arguments.shift);
    o.factor = mersenne_factor_found(o.residue);
    return o;
  }
};
