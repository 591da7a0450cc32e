// How the double-Mersenne kernels form the multiples of q in their Barrett
// steps (the modulus shapes of barrett.h): through the negated modulus, with
// an initial form that reads only the words q0 can occupy, or through the
// split form of q.
#pragma once

#include "kernels/barrett.h"
#include "kernels/mersenne_mulsub.h"

// The general shape's steps through nf = 2^(32W) - q; only the initial
// residue differs, formed from the low Q0W words of q0.
template <int U, int W, int Q0W, typename Word>
struct mersenne_negated_modulus : negated_modulus<U, W, Word> {
  RUZO_INLINE void initial(wide_int<U, Word> *a, const wide_int<U, Word> &q0) const
  {
    mulsub_initial_negated<Q0W>(a, q0, this->nf);
  }
};

// Steps and initial residue through m and nk: q = k 2^(p+1) - m with nk
// entering at word w. nk has the U - w words the products below word U need.
template <int P, int U, int Q0W, typename Word>
struct mersenne_split_modulus {
  static constexpr int offset = (P + 1) / 32;
  mersenne_split<P, U - offset, Word> form;

  template <int SW>
  RUZO_INLINE void reduce(wide_int<U, Word> *a, const wide_int<SW, Word> &sq,
                          const wide_int<U, Word> &qq) const
  {
    mulsub_split<offset>(a, sq, qq, form.nk, form.m);
  }
  RUZO_INLINE void initial(wide_int<U, Word> *a, const wide_int<U, Word> &q0) const
  {
    mulsub_initial_split<offset, Q0W>(a, q0, form.m, form.nk);
  }
};
