// GMP references for the double-Mersenne kernels: candidates q of MMp, their
// residues 2^(2^p) mod q, and the bit levels the selection gives each kernel.
#pragma once

#include <cstdint>
#include <string>

#include "kernels/gmp_words.h"
#include "kernels/kernel_table.h"
#include "run/k_range.h"

// q = 2k (2^p - 1) + 1.
inline big mersenne_q_big(unsigned p, uint64_t k)
{
  big q = pow2(p);
  mpz_sub_ui(q, q, 1);
  mpz_mul_ui(q, q, (unsigned long)k);
  mpz_mul_2exp(q, q, 1);
  mpz_add_ui(q, q, 1);
  return q;
}

// 2^(2^p) mod q.
inline big mersenne_residue_big(unsigned p, const big &q)
{
  big r;
  mpz_powm(r, big(2), pow2(p), q);
  return r;
}

// The kernels form 2k in one 64-bit word.
constexpr uint64_t mersenne_k_limit = (1ull << 63) - 1;

// The k of one bit level, [2^bit_min, 2^(bit_min + 1)), as the run computes
// them, kept below 2^63.
struct level_k_range {
  uint64_t lo, hi;
};

inline level_k_range mersenne_level(unsigned p, int bit_min)
{
  level_k_range r;
  r.lo = calculate_k_min(0, int(p), bit_min);
  r.hi = calculate_k_max(0, int(p), bit_min + 1);
  if (r.hi > mersenne_k_limit) r.hi = mersenne_k_limit;
  return r;
}

// Bit levels the run admits for MMp: bit_min from the lowest level of the
// lowest kernel up to bit_max_stage at most p + 64 (188 for MM127).
struct mersenne_levels {
  unsigned p;
  int lowest_bit_min;
  int highest_bit_max;
};

constexpr mersenne_levels mersenne_admitted_levels[] = {
    {31, 64, 95}, {61, 96, 125}, {89, 112, 153}, {107, 128, 171}, {127, 160, 188},
};

inline mersenne_levels admitted_levels_of(unsigned p)
{
  for (const mersenne_levels &l : mersenne_admitted_levels)
    if (l.p == p) return l;
  return {p, 0, -1};
}

// The bit levels (bit_min) the selection gives to the kernel of this name,
// within the levels the run admits; first > last if none.
struct row_levels {
  int first_bit_min, last_bit_min;
};

inline row_levels levels_selecting(const char *name)
{
  row_levels levels = {1, 0};
  for (const mersenne_levels &admitted : mersenne_admitted_levels)
    for (int bit_min = admitted.lowest_bit_min; bit_min < admitted.highest_bit_max; ++bit_min) {
      const kernel_info_t *row = select_kernel(0, admitted.p, bit_min + 1);
      if (row == nullptr || std::string(row->name) != name) continue;
      if (levels.first_bit_min > levels.last_bit_min) levels.first_bit_min = bit_min;
      levels.last_bit_min = bit_min;
    }
  return levels;
}

// The shift a level passes to a row's kernel (0 for the kernels without).
inline unsigned shift_of(const kernel_info_t &row, int bit_min)
{
  return row.shift_c != 0 ? unsigned(bit_min - row.shift_c) : 0u;
}
