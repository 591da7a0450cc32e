#include "selftest/sieve_check.h"

#include <vector>

#include "bignum/dn.h"
#include "gpu/runtime.h"
#include "selftest/host_candidate.h"

namespace {

// The sieve starts at the sixth prime, 13: the classes remove 2 .. 11.
constexpr int first_sieve_prime = 5;

unsigned mul_mod(unsigned a, unsigned b, unsigned m)
{
  return static_cast<unsigned>(static_cast<unsigned long long>(a) * b % m);
}

unsigned pow_mod(unsigned base, unsigned long long e, unsigned m)
{
  unsigned result = 1 % m;
  for (base %= m; e > 0; e >>= 1) {
    if (e & 1) result = mul_mod(result, base, m);
    base = mul_mod(base, base, m);
  }
  return result;
}

// q(k + 4620) - q(k) mod s: 4620 2^n, or 4620 2 (2^p - 1).
unsigned step_mod(const mystuff_t *mystuff, unsigned s)
{
  const unsigned power = pow_mod(2, mystuff->exponent, s);
  const unsigned factor = mystuff->fermat ? power : mul_mod(2, (power + s - 1) % s, s);
  return mul_mod(NUM_CLASSES % s, factor, s);
}

}  // namespace

sieve_mismatch_t check_sieved_segment(const mystuff_t *mystuff, unsigned long long k_base,
                                      unsigned long long bits)
{
  std::vector<unsigned> device_words((bits + 31) / 32);
  gpu_copy_to_host(device_words.data(), mystuff->d_bitarray, device_words.size() * sizeof(unsigned));

  // The least sieve prime of each candidate, 0 for none.
  std::vector<unsigned> least_prime(bits, 0);
  unsigned q0[DN_WORDS];
  host_candidate(mystuff->fermat, mystuff->exponent, k_base, q0);
  const unsigned *primes = host_primes(mystuff->gpu_sieve_primes);
  for (int i = mystuff->gpu_sieve_primes - 1; i >= first_sieve_prime; --i) {
    const unsigned s = primes[i];
    const unsigned step = step_mod(mystuff, s);  // s is prime and divides no step
    const unsigned to_zero = (s - dn_mod_int(q0, s)) % s;
    const unsigned first = mul_mod(to_zero, pow_mod(step, s - 2, s), s);
    for (unsigned long long j = first; j < bits; j += s) least_prime[j] = s;
  }

  for (unsigned long long j = 0; j < bits; ++j) {
    const int kept = (device_words[j / 32] >> (j % 32)) & 1;
    if (kept != (least_prime[j] == 0))
      return {true, k_base + NUM_CLASSES * j, kept, least_prime[j]};
  }
  return {false, 0, 0, 0};
}
