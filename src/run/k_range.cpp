#include "run/k_range.h"

#include <cstdio>
#include <cstdlib>

#include "run/mystuff.h"

namespace {

// floor(2^b / (2 (2^p - 1))) as the geometric series 2^(b-p-1) (1 + 2^-p +
// 2^-2p + ...) cut after its last whole term; *ok is cleared for an
// unsupported p.
unsigned long long mersenne_quotient(int p, int b, bool *ok)
{
  auto term = [b](int drop) { return b >= drop ? 1ull << (b - drop) : 0ull; };
  *ok = true;
  switch (p) {
    case 31: return term(32) + term(63) + term(94);
    case 61: return term(62) + term(123);
    case 89: return term(90);
    case 107: return term(108);
    case 127: return term(128);
    default: *ok = false; return 0;
  }
}

// bit - n for q = k*2^n + 1; a level at or below 2^n holds no k >= 1, and the
// shifts by the result must stay defined.
int fermat_shift(int exponent, int bit) { return bit > exponent ? bit - exponent : 0; }

// 2^e mod m for a prime m > 2, whose powers of 2 repeat with period m - 1.
unsigned pow2_mod(unsigned e, unsigned m)
{
  unsigned power = 1;
  for (unsigned i = 0; i < e % (m - 1); ++i) power = power * 2 % m;
  return power;
}

}  // namespace

// q(S) = 2 S (2^p - 1) + 1 lies just below 2^b for S = floor(2^b / (2 (2^p - 1))),
// so the level starts one k above S and the level below ends at S.
unsigned long long calculate_k_min(int fermat, int exponent, int bit)
{
  if (fermat) {
    int d = fermat_shift(exponent, bit);
    return d >= 64 ? ~0ull : 1ull << d;
  }
  bool ok;
  unsigned long long s = mersenne_quotient(exponent, bit, &ok);
  if (!ok) {
    std::printf("Bad calculate_k_min call\n");
    std::exit(1);
  }
  return s + 1;
}

unsigned long long calculate_k_max(int fermat, int exponent, int bit)
{
  if (fermat) {
    int d = fermat_shift(exponent, bit);
    return d >= 64 ? ~0ull : (1ull << d) - 1;
  }
  bool ok;
  unsigned long long s = mersenne_quotient(exponent, bit, &ok);
  if (!ok) {
    std::printf("Bad calculate_k_max call\n");
    std::exit(1);
  }
  return s;
}

int class_needed(int fermat, unsigned exponent, unsigned long long k_min, int class_index)
{
  unsigned long long k = (k_min + static_cast<unsigned long long>(class_index)) % NUM_CLASSES;
  static const unsigned primes[4] = {3, 5, 7, 11};
  if (fermat) {
    // q = k*2^n + 1: odd k only, and q free of 3, 5, 7 and 11.
    if (k % 2 == 0) return 0;
    for (unsigned m : primes)
      if ((k % m * pow2_mod(exponent, m) + 1) % m == 0) return 0;
    return 1;
  }
  // q = 2k(2^p - 1) + 1 is 1 or 7 mod 8 only for k = 0 or 1 mod 4.
  if (k % 4 != 0 && k % 4 != 1) return 0;
  for (unsigned m : primes) {
    unsigned mersenne = (pow2_mod(exponent, m) + m - 1) % m;  // 2^p - 1 mod m
    if ((2 * (k % m) * mersenne + 1) % m == 0) return 0;
  }
  return 1;
}

k_range_t effective_k_range(int fermat, unsigned exponent, int bit_lo, int bit_hi,
                            unsigned long long line_k_min, unsigned long long line_k_max)
{
  k_range_t range;
  range.lo = calculate_k_min(fermat, static_cast<int>(exponent), bit_lo);
  if (line_k_min > range.lo) range.lo = line_k_min;
  range.hi = calculate_k_max(fermat, static_cast<int>(exponent), bit_hi);
  if (line_k_max != 0 && line_k_max < range.hi) range.hi = line_k_max;
  return range;
}
