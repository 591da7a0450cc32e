#include "run/range_checksum.h"

#include <cassert>

#include "bignum/result_layout.h"
#include "kernels/residue_checksum.h"

namespace {

// A bijection of 64-bit words that spreads every bit over all of them.
unsigned long long mix64(unsigned long long x)
{
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

unsigned long long word_pair(const unsigned *words) { return words[0] | (unsigned long long)words[1] << 32; }

template <int W>
unsigned long long mix_of(unsigned long long k, const unsigned *residue)
{
  wide_int<W> r;
  for (int i = 0; i < W; ++i) r.w[i] = residue[i];
  return residue_mix_sum(mix_residue(wide_int<2>{{unsigned(k), unsigned(k >> 32)}}, r), 1);
}

}  // namespace

void range_checksum_start(range_checksum_t *checksum)
{
  checksum->value = 0x6a09e667f3bcc908ull;
  checksum->tested = 0;
  checksum->known = 1;
}

// Each step is a bijection of the chain and of the step's input, so no
// change of one class can be undone by the next.
void range_checksum_add_class(range_checksum_t *checksum, int class_index, class_checksum_t class_sum)
{
  unsigned long long h = mix64(checksum->value ^ static_cast<unsigned long long>(class_index));
  h = mix64(h + class_sum.tested);
  checksum->value = mix64(h ^ class_sum.mix_sum);
  checksum->tested += class_sum.tested;
}

class_checksum_t class_checksum_of(const unsigned *h_RES)
{
  return {word_pair(h_RES + RESULT_CHECKSUM_WORD), word_pair(h_RES + RESULT_CHECKSUM_WORD + 2)};
}

unsigned long long candidate_mix(unsigned long long k, const unsigned *residue, int words)
{
  using mix_function = unsigned long long (*)(unsigned long long, const unsigned *);
  static constexpr mix_function by_width[] = {nullptr,   mix_of<1>, mix_of<2>, mix_of<3>, mix_of<4>,
                                              mix_of<5>, mix_of<6>, mix_of<7>, mix_of<8>};
  static_assert(sizeof(by_width) / sizeof(by_width[0]) == RESULT_WIDEST_NUMBER + 1, "a mix for every width");
  assert(words >= 1 && words <= RESULT_WIDEST_NUMBER);
  return by_width[words](k, residue);
}
