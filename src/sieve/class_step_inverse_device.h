// 4620^-1 mod s for a sieve prime s, from a few multiplications: the first
// bit to clear of a class needs it for every prime (see calc_bit_to_clear),
// and it depends on s alone. It comes from s^-1 mod 4620, assembled by the
// Chinese remainder theorem from s^-1 mod 4, 3, 5, 7 and 11, each read out of
// a constant that packs the inverses of its residues; no division by s, no
// table in memory.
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
__device__ __forceinline__ unsigned inverse_part(unsigned s)
{
  return static_cast<unsigned>((packed_inverses<M> >> (4 * (s % M))) & 0xF) * unit<M>;
}

}  // namespace class_step_inverse

// 4620^-1 mod s, for a prime s > 11: c = (j s + 1) / 4620 with
// j = -s^-1 mod 4620, which makes j s + 1 a multiple of 4620 and c < s.
__device__ __forceinline__ unsigned inverse_of_4620_mod(unsigned s)
{
  using namespace class_step_inverse;
  unsigned s_inverse = (inverse_part<4>(s) + inverse_part<3>(s) + inverse_part<5>(s) +
                        inverse_part<7>(s) + inverse_part<11>(s)) %
                       class_count;
  unsigned j = class_count - s_inverse;
  return static_cast<unsigned>((static_cast<unsigned long long>(j) * s + 1) / class_count);
}
