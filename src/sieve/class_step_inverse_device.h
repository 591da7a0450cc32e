// 4620^-1 mod s for a sieve prime s: the first bit to clear of a class needs
// it for every prime (see calc_bit_to_clear), and it depends on s alone. It
// comes from s^-1 mod 4620. On the device that is assembled by the Chinese
// remainder theorem from s^-1 mod 4, 3, 5, 7 and 11, each read out of a
// constant that packs the inverses of its residues: no division by s, no table
// in memory. The cpu build reads it from a table of the 4620 residues, built
// the same way at compile time: it fits in the first-level cache, and one
// read costs less there than the five look-ups.
#pragma once

#include "gpu/device.h"

namespace class_step_inverse {

constexpr unsigned class_count = 4620;  // 4 * 3 * 5 * 7 * 11

// Bits 4i ... 4i + 3 hold i^-1 mod m for the residues i coprime to m.
constexpr unsigned long long pack_inverses(unsigned m)
{
  unsigned long long packed = 0;
  for (unsigned i = 1; i < m; i++) {
    for (unsigned j = 1; j < m; j++) {
      if (i * j % m == 1) packed |= static_cast<unsigned long long>(j) << (4 * i);
    }
  }
  return packed;
}

// The multiple of 4620 / m that is 1 mod m.
constexpr unsigned crt_unit(unsigned m)
{
  unsigned unit = class_count / m;
  while (unit % m != 1) unit += class_count / m;
  return unit;
}

template <unsigned M>
constexpr unsigned long long packed_inverses = pack_inverses(M);
template <unsigned M>
constexpr unsigned unit = crt_unit(M);

// s^-1 mod M, scaled by its CRT unit.
template <unsigned M>
__host__ __device__ __forceinline__ constexpr unsigned inverse_part(unsigned s)
{
  return static_cast<unsigned>((packed_inverses<M> >> (4 * (s % M))) & 0xF) * unit<M>;
}

// s^-1 mod 4620 for s coprime to 4620.
__host__ __device__ __forceinline__ constexpr unsigned inverse_mod_class_count(unsigned s)
{
  return (inverse_part<4>(s) + inverse_part<3>(s) + inverse_part<5>(s) + inverse_part<7>(s) +
          inverse_part<11>(s)) %
         class_count;
}

#if !defined(__CUDACC__)
struct inverse_table_t {
  unsigned short of_residue[class_count];  // 0 for the residues not coprime to 4620
};

constexpr inverse_table_t make_inverse_table()
{
  inverse_table_t table{};
  for (unsigned r = 1; r < class_count; r++) {
    if (r % 2 != 0 && r % 3 != 0 && r % 5 != 0 && r % 7 != 0 && r % 11 != 0) {
      table.of_residue[r] = static_cast<unsigned short>(inverse_mod_class_count(r));
    }
  }
  return table;
}

inline constexpr inverse_table_t inverse_table = make_inverse_table();
#endif

}  // namespace class_step_inverse

// j = -s^-1 mod 4620 for a prime s > 11, which makes j s + 1 a multiple of
// 4620: 4620^-1 mod s is c = (j s + 1) / 4620, and c < s.
__device__ __forceinline__ unsigned inverse_of_4620_factor(unsigned s)
{
  using namespace class_step_inverse;
#if defined(__CUDACC__)
  unsigned s_inverse = inverse_mod_class_count(s);
#else
  unsigned s_inverse = inverse_table.of_residue[s % class_count];
#endif
  return class_count - s_inverse;
}
