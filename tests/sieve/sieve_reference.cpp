#include "sieve/sieve_reference.h"

#include <cmath>

void reference_candidate(mpz_t q, const sieve_case_t &c, unsigned long long k)
{
  mpz_set_ui(q, static_cast<unsigned long>(k));
  if (c.fermat) {
    mpz_mul_2exp(q, q, c.exponent);
  } else {
    mpz_t mp;
    mpz_init(mp);
    mpz_ui_pow_ui(mp, 2, c.exponent);
    mpz_sub_ui(mp, mp, 1);
    mpz_mul(q, q, mp);
    mpz_mul_2exp(q, q, 1);
    mpz_clear(mp);
  }
  mpz_add_ui(q, q, 1);
}

std::vector<unsigned> reference_primes(int count)
{
  // The count-th prime lies below count (ln count + ln ln count) for count >= 6.
  double n = count < 6 ? 6 : count;
  unsigned limit = static_cast<unsigned>(n * (std::log(n) + std::log(std::log(n)))) + 16;
  std::vector<char> composite(limit, 0);
  std::vector<unsigned> primes;
  for (unsigned i = 2; i < limit && static_cast<int>(primes.size()) < count; i++) {
    if (composite[i]) continue;
    primes.push_back(i);
    for (unsigned long long m = 1ull * i * i; m < limit; m += i) composite[m] = 1;
  }
  return primes;
}

namespace {

unsigned long long power_mod(unsigned long long base, unsigned long long e, unsigned long long m)
{
  unsigned long long result = 1 % m;
  base %= m;
  for (; e > 0; e >>= 1) {
    if (e & 1) result = result * base % m;
    base = base * base % m;
  }
  return result;
}

// The two GMP residues a prime's first multiple needs: of q(k_base) and of the
// step q(k + 4620) - q(k).
struct residues_t {
  mpz_t q0;
  mpz_t step;
  residues_t(const sieve_case_t &c, unsigned long long k_base)
  {
    mpz_inits(q0, step, nullptr);
    reference_candidate(q0, c, k_base);
    reference_candidate(step, c, k_base + 4620);
    mpz_sub(step, step, q0);
  }
  ~residues_t() { mpz_clears(q0, step, nullptr); }

  // s is prime and divides no step, so the inverse is step^(s - 2).
  unsigned first_multiple(unsigned s) const
  {
    unsigned long long q = mpz_fdiv_ui(q0, s);
    unsigned long long d = mpz_fdiv_ui(step, s);
    return static_cast<unsigned>((s - q) % s * power_mod(d, s - 2, s) % s);
  }
};

}  // namespace

unsigned reference_first_multiple(const sieve_case_t &c, unsigned long long k_base, unsigned s)
{
  return residues_t(c, k_base).first_multiple(s);
}

// Primes from index 12342 on find their position in a block with a rounded
// reciprocal, whose quotient can come out one too large for blocks beyond
// about 1.4e9 bits into a segment; that prime then leaves its candidate in
// the array, which the factor test will merely test in vain. The reference
// keeps such a candidate as well.
namespace {

constexpr unsigned first_rounded_index = 12342;

bool rounded_quotient_misses(unsigned s, unsigned long long n0, unsigned long long position)
{
  long long block_start = static_cast<long long>(position / 65536 * 65536);
  long long x = static_cast<long long>(n0) - block_start;
  long long reciprocal = static_cast<long long>(4294967296.0 / s - 0.5);
  long long q = (x * reciprocal) >> 32;
  return x - q * static_cast<long long>(s) < 0;
}

}  // namespace

std::vector<unsigned> reference_segment(const sieve_case_t &c, unsigned long long k_base,
                                        unsigned long long first_bit,
                                        unsigned long long end_bit,
                                        const std::vector<unsigned> &primes)
{
  unsigned long long bits = end_bit - first_bit;
  std::vector<unsigned> words((bits + 31) / 32, ~0u);
  if (bits % 32) words.back() = (1u << (bits % 32)) - 1;
  residues_t residues(c, k_base);
  for (size_t i = 5; i < primes.size(); i++) {
    unsigned s = primes[i];
    unsigned long long n0 = residues.first_multiple(s);
    unsigned long long n = n0 >= first_bit ? n0 : n0 + (first_bit - n0 + s - 1) / s * s;
    for (; n < end_bit; n += s) {
      if (i >= first_rounded_index && n >= 65536 && rounded_quotient_misses(s, n0, n)) continue;
      words[(n - first_bit) / 32] &= ~(1u << ((n - first_bit) % 32));
    }
  }
  return words;
}
