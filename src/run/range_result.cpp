#include "run/range_result.h"

#include "bignum/dn.h"
#include "bignum/result_layout.h"
#include "bignum/verify.h"
#include "report/result_lines.h"

namespace {

// Bits offset .. offset + 63 of a number of `words` words.
unsigned long long bits_at(const unsigned *q, int words, unsigned offset)
{
  unsigned long long r = 0;
  for (unsigned i = 0; i < 64; ++i) {
    const unsigned bit = offset + i;
    if (bit / 32 < static_cast<unsigned>(words) && (q[bit / 32] >> (bit % 32) & 1u)) r |= 1ull << i;
  }
  return r;
}

// x with a x = 1 modulo 2^64, for odd a: each Newton step doubles the
// correct low bits, from the three that a itself has.
unsigned long long inverse_mod_2_64(unsigned long long a)
{
  unsigned long long x = a;
  for (int i = 0; i < 5; ++i) x *= 2 - a * x;
  return x;
}

// The class's part so far: what it ran now, and what ran before a stop.
class_checksum_t part_so_far(const range_result_t *result, const unsigned *h_RES, int class_index)
{
  class_checksum_t part = class_checksum_of(h_RES);
  if (result->open_class == class_index) {
    part.mix_sum += result->open_part.mix_sum;
    part.tested += result->open_part.tested;
  }
  return part;
}

// The part so far of a class that ends now; the open part is used up.
class_checksum_t class_so_far(range_result_t *result, const unsigned *h_RES, int class_index)
{
  const class_checksum_t part = part_so_far(result, h_RES, class_index);
  result->open_class = -1;
  result->open_part = class_checksum_t{0, 0};
  return part;
}

// The class stays open with its part so far, for the rest of it to add to.
void keep_open(range_result_t *result, const unsigned *h_RES, int class_index)
{
  result->open_part = part_so_far(result, h_RES, class_index);
  result->open_class = class_index;
}

// The class's stored factors, named and classified as the factor lines are.
void gather_factors(range_result_t *result, mystuff_t *mystuff)
{
  const unsigned count = mystuff->h_RES[0];
  const int words = static_cast<int>(mystuff->h_RES[1]);
  if (count == 0 || words < 1 || words > RESULT_WIDEST_NUMBER) return;
  const unsigned stored = count < RESULT_FACTOR_SLOTS ? count : RESULT_FACTOR_SLOTS;
  for (unsigned i = 0; i < stored; ++i) {
    found_factor_t factor;
    unsigned number[DN_WORDS];
    factor_words(mystuff, i, number);
    dn_print(number, factor.q);
    factor.k = factor_k(mystuff->fermat, mystuff->exponent, number + 1, words);
    const factor_kind_t kind = check_reported_factor(mystuff, i);
    factor_number_name(mystuff, &kind, factor.divides, sizeof(factor.divides));
    factor.prime = kind.probable_prime;
    result->factors.push_back(factor);
  }
}

}  // namespace

// Both ks are below 2^64: for MMp (q - 1) / 2 = k (2^p - 1), and k is its
// low 64 bits over the odd 2^p - 1 modulo 2^64; for Fermat numbers k is q
// shifted down by n.
unsigned long long factor_k(int fermat, unsigned exponent, const unsigned *q, int words)
{
  if (fermat) return bits_at(q, words, exponent);
  const unsigned long long mersenne = exponent >= 64 ? ~0ull : (1ull << exponent) - 1;
  return bits_at(q, words, 1) * inverse_mod_2_64(mersenne);
}

void range_result_add_class(range_result_t *result, mystuff_t *mystuff, int class_index)
{
  range_checksum_add_class(&result->checksum, class_index, class_so_far(result, mystuff->h_RES, class_index));
  gather_factors(result, mystuff);
}

void range_result_open_class(range_result_t *result, mystuff_t *mystuff, int class_index)
{
  keep_open(result, mystuff->h_RES, class_index);
  gather_factors(result, mystuff);
}

range_result_t range_result_paused(const range_result_t *result, const unsigned *h_RES, int class_index)
{
  range_result_t paused = *result;
  keep_open(&paused, h_RES, class_index);
  return paused;
}
