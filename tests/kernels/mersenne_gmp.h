// GMP references for the double-Mersenne kernels: candidates q of MMp, their
// residues 2^(2^p) mod q, and the bit levels each kernel of the table serves.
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

// The bit levels the selection gives to row `index` of mersenne_kernels:
// bit_max_stage above the previous row's bound for the same p, up to the
// row's own, within the admitted levels. Empty (first > last) if none.
struct row_levels {
  int first_bit_min, last_bit_min;
};

inline row_levels levels_of_row(int index)
{
  const kernel_info_t &row = mersenne_kernels[index];
  const mersenne_levels admitted = admitted_levels_of(row.exponent_min);
  int previous = 0;
  if (index > 0 && mersenne_kernels[index - 1].exponent_min == row.exponent_min)
    previous = mersenne_kernels[index - 1].bit_max;
  const int first_bit_max =
      previous + 1 > admitted.lowest_bit_min + 1 ? previous + 1 : admitted.lowest_bit_min + 1;
  const int last_bit_max = row.bit_max < admitted.highest_bit_max ? row.bit_max : admitted.highest_bit_max;
  return {first_bit_max - 1, last_bit_max - 1};
}

inline int row_index_of(const char *name)
{
  for (int i = 0; i < mersenne_kernel_count; ++i)
    if (std::string(mersenne_kernels[i].name) == name) return i;
  return -1;
}

// The shift a level passes to a row's kernel (0 for the kernels without).
inline unsigned shift_of(const kernel_info_t &row, int bit_min)
{
  return row.shift_c != 0 ? unsigned(bit_min - row.shift_c) : 0u;
}
