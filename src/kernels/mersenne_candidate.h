// The per-candidate test of the double-Mersenne kernels, a pure function of
// k and the kernel argument shift: q from k, 2^(2^p) mod q by repeated Barrett
// squaring from 2^E0, and the verdict q | MMp, that is 2^(2^p) = 2 (mod q).
#pragma once

#include "kernels/exponentiation.h"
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

template <int W, typename Word>
struct mersenne_result {
  wide_int<W, Word> q;
  wide_int<W, Word> residue;  // 2^(2^p) mod q, 0 <= residue < q
};

template <class Config, typename Word>
RUZO_INLINE mersenne_result<Config::W, Word> mersenne_residue(Word k_lo, Word k_hi, unsigned shift)
{
  mersenne_result<Config::W, Word> r;
  r.q = mersenne_q<Config::p, Config::W>(k_lo, k_hi);
  r.residue = exponentiate<typename Config::barrett, Config::steps_per_pass>(
      r.q, make_mersenne_modulus<Config>(r.q, k_lo, k_hi), shift, Config::steps);
  return r;
}

// residue = 2: word 0 is 2 and every other word 0.
template <int W, typename Word>
RUZO_INLINE bool mersenne_factor_found(const wide_int<W, Word> &residue)
{
  Word rest = residue.w[0] ^ Word(2);
  RUZO_UNROLL
  for (int i = 1; i < W; ++i) rest |= residue.w[i];
  return rest == Word(0);
}
