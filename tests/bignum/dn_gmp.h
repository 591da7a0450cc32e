// dn numbers next to GMP, and random dn numbers biased to the edges.
#pragma once

#include <gmp.h>

#include <random>
#include <string>

#include "bignum/dn.h"

inline void dn_to_mpz(mpz_t z, const unsigned *a) { mpz_import(z, a[0], -1, sizeof(unsigned), 0, 0, a + 1); }

// a = z in `words` words (zero words on top when z is shorter).
inline void mpz_to_dn(unsigned *a, const mpz_t z, unsigned words)
{
  size_t count = 0;
  for (unsigned i = 0; i <= words; ++i) a[i] = 0;
  mpz_export(a + 1, &count, -1, sizeof(unsigned), 0, 0, z);
  a[0] = words;
}

inline std::string mpz_text(const mpz_t z)
{
  char *text = mpz_get_str(nullptr, 10, z);
  std::string result(text);
  void (*release)(void *, size_t);
  mp_get_memory_functions(nullptr, nullptr, &release);
  release(text, result.size() + 1);
  return result;
}

// Words drawn from the values that break carries and estimates: 0, 1, all
// ones, a lone top bit, and plain random words.
class dn_source {
 public:
  explicit dn_source(unsigned seed) : random_(seed) {}

  unsigned word()
  {
    switch (random_() % 6) {
      case 0: return 0;
      case 1: return 1;
      case 2: return 0xFFFFFFFFu;
      case 3: return 0x80000000u;
      default: return static_cast<unsigned>(random_());
    }
  }

  // A number of `length` value words: sometimes a power of two, sometimes
  // all ones, and often with zero words on top (not normalised).
  void fill(unsigned *a, unsigned length)
  {
    a[0] = length;
    unsigned shape = random_() % 8;
    for (unsigned i = 1; i <= length; ++i) a[i] = shape == 0 ? 0 : shape == 1 ? 0xFFFFFFFFu : word();
    if (shape == 0 && length > 0) a[1 + random_() % length] = 1u << (random_() % 32);
    if (shape == 2 && length > 0) a[length] = 0;
  }

  unsigned below(unsigned n) { return static_cast<unsigned>(random_() % n); }

 private:
  std::mt19937_64 random_;
};
