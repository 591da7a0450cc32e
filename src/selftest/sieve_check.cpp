#include "selftest/sieve_check.h"

#include <atomic>
#include <cstring>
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

// a^-1 mod m for a coprime to m, by Euclid's algorithm.
unsigned inverse_mod(unsigned a, unsigned m)
{
  long long t = 0, next_t = 1, r = m, next_r = a;
  while (next_r != 0) {
    const long long quotient = r / next_r;
    const long long t_was = t, r_was = r;
    t = next_t;
    next_t = t_was - quotient * next_t;
    r = next_r;
    next_r = r_was - quotient * next_r;
  }
  return static_cast<unsigned>(t < 0 ? t + m : t);
}

// The inverse of every sieve prime's step for the number checked last: it
// gives a prime's first hit in a class with one product, the classes of a
// case share it, and the power of two in each costs more than the rest.
struct step_table {
  int fermat = -1;
  unsigned exponent = 0;
  std::vector<unsigned> inverse_steps;  // of primes[i], from first_sieve_prime on
};

struct sieve_marks {
  const mystuff_t *mystuff;
  unsigned long long bits;
  unsigned q0[DN_WORDS];  // the candidate of bit 0
  const unsigned *primes;
  unsigned *inverse_steps;
  bool steps_known;  // else the marking fills them in
  int pieces;
  std::vector<std::atomic<unsigned>> prime_of;

  sieve_marks(const mystuff_t *m, unsigned long long k_base, unsigned long long segment_bits)
      : mystuff(m), bits(segment_bits), primes(host_primes(m->gpu_sieve_primes)),
        pieces(4 * gpu_host_threads()), prime_of(segment_bits)
  {
    host_candidate(m->fermat, m->exponent, k_base, q0);
    for (auto &p : prime_of) p.store(0, std::memory_order_relaxed);
    static thread_local step_table table;
    steps_known = table.fermat == m->fermat && table.exponent == m->exponent &&
                  table.inverse_steps.size() >= static_cast<size_t>(m->gpu_sieve_primes);
    if (!steps_known) {
      table.fermat = m->fermat;
      table.exponent = m->exponent;
      table.inverse_steps.assign(static_cast<size_t>(m->gpu_sieve_primes), 0);
    }
    inverse_steps = table.inverse_steps.data();
  }
};

// Every bit of piece `item` of the sieve primes' multiples.
void mark_piece(void *context, size_t item)
{
  auto *marks = static_cast<sieve_marks *>(context);
  const int count = marks->mystuff->gpu_sieve_primes - first_sieve_prime;
  const int first = first_sieve_prime + static_cast<int>(count * item / marks->pieces);
  const int end = first_sieve_prime + static_cast<int>(count * (item + 1) / marks->pieces);
  unsigned q0[DN_WORDS];
  std::memcpy(q0, marks->q0, sizeof(q0));
  for (int i = first; i < end; ++i) {
    const unsigned s = marks->primes[i];
    // s is prime and divides no step.
    if (!marks->steps_known) marks->inverse_steps[i] = inverse_mod(step_mod(marks->mystuff, s), s);
    const unsigned residue = dn_mod_int(q0, s);
    const unsigned long long hit = mul_mod((s - residue) % s, marks->inverse_steps[i], s);
    for (unsigned long long j = hit; j < marks->bits; j += s) marks->prime_of[j].store(s, std::memory_order_relaxed);
  }
}

}  // namespace

std::vector<unsigned> host_sieve_divisors(const mystuff_t *mystuff, unsigned long long k_base,
                                          unsigned long long bits)
{
  // The primes are shared out over the threads the device lends to host work.
  sieve_marks marks(mystuff, k_base, bits);
  gpu_host_parallel_for(marks.pieces, mark_piece, &marks);
  std::vector<unsigned> divisors(bits);
  for (unsigned long long j = 0; j < bits; ++j)
    divisors[j] = marks.prime_of[j].load(std::memory_order_relaxed);
  return divisors;
}

sieve_mismatch_t check_sieved_segment(const mystuff_t *mystuff, unsigned long long k_base,
                                      unsigned long long bits)
{
  std::vector<unsigned> device_words((bits + 31) / 32);
  gpu_copy_to_host(device_words.data(), mystuff->d_bitarray, device_words.size() * sizeof(unsigned));

  const std::vector<unsigned> divisors = host_sieve_divisors(mystuff, k_base, bits);
  for (unsigned long long j = 0; j < bits; ++j) {
    const int kept = (device_words[j / 32] >> (j % 32)) & 1;
    if (kept != (divisors[j] == 0)) return {true, k_base + NUM_CLASSES * j, kept, divisors[j]};
  }
  return {false, 0, 0, 0};
}
