// The test of one Fermat candidate, a pure function of k, n and the kernel
// argument shift: q = k 2^n + 1, a = 2^(2^(n-2)) mod q by Barrett squaring
// from 2^E0, and the verdict a = q - 1 (q divides F_(n-2)) or a = 1 (q
// divides one of F_0 .. F_(n-3); the host finds which).
#pragma once

#include "kernels/exponentiation.h"
#include "kernels/fermat_candidate.h"
#include "kernels/fermat_products.h"
#include "kernels/kernel_frame.h"

// A Fermat kernel's constants: its Barrett configuration and the word J in
// which k 2^n begins (the kernel serves n = 32 J .. 32 J + 31).
template <class Barrett, int J_>
struct fermat_config {
  using barrett = Barrett;
  static constexpr int U = Barrett::U;
  static constexpr int W = Barrett::W;
  static constexpr int J = J_;
  static constexpr bool takes_shift = Barrett::takes_shift;
  // E0 2^L = 2^(n - 2) for L = n - log2(E0) - 2 squarings.
  static constexpr int steps_below_exponent = Barrett::E0 == 128 ? 9 : 10;
  // u shifted down to the initial quotient keeps this many words.
  static constexpr int q0_words = U - Barrett::q0_word;
};

// The per-candidate test the kernel frame runs, lane by lane: k in two words, n =
// a.exponent and the kernel argument a.shift. The residue is exact for q
// inside the kernel's range with the shift of q's bit level (the fixed
// styles ignore shift); n at most 9 (10 for E0 = 256) squares nothing and
// tests 2^E0 mod q.
template <class Config>
struct fermat_test {
  static constexpr int W = Config::W;

  template <typename Word>
  RUZO_INLINE static candidate_outcome<W, Word> test(const wide_int<2, Word> &k, const candidate_arguments &a)
  {
    constexpr int U = Config::U, J = Config::J;
    candidate_outcome<W, Word> out;
    out.q = fermat_q<W, J>(shifted_k(k.w[0], k.w[1], a.exponent % 32));
    const auto modulus = make_fermat_modulus<U, J, Config::q0_words>(out.q);
    out.residue = exponentiate<typename Config::barrett>(out.q, modulus, a.shift,
                                                         int(a.exponent) - Config::steps_below_exponent);
    out.factor = is_fermat_factor_residue(out.residue, out.q);
    return out;
  }
};
