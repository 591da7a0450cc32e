#include "selftest/host_candidate.h"

#include <cmath>
#include <vector>

#include "bignum/dn.h"
#include "workqueue/valid_assignment.h"

void host_candidate(int fermat, unsigned exponent, unsigned long long k, unsigned *q)
{
  // k shifted up by n, or by p + 1 for 2 k 2^p; both leave bit 0 free for the 1.
  const unsigned shift = fermat ? exponent : exponent + 1;
  const unsigned first = shift / 32, offset = shift % 32;
  const unsigned length = first + 3;
  for (unsigned i = 1; i <= length; ++i) q[i] = 0;
  const unsigned long long low = k << offset;
  q[first + 1] = static_cast<unsigned>(low);
  q[first + 2] = static_cast<unsigned>(low >> 32);
  q[first + 3] = offset == 0 ? 0 : static_cast<unsigned>(k >> (64 - offset));
  q[0] = length;
  q[1] |= 1;
  if (!fermat) {
    unsigned twice_k[3] = {2, static_cast<unsigned>(k << 1), static_cast<unsigned>(k >> 31)};
    dn_sub(q, twice_k, q);
  }
  dn_normalise(q);
}

const unsigned *host_primes(int count)
{
  // The first primes of a longer list are those of a shorter one.
  static thread_local std::vector<unsigned> primes;
  if (static_cast<int>(primes.size()) >= count) return primes.data();
  // The count-th prime lies below count (ln count + ln ln count) from count 6 on.
  const double n = count < 6 ? 6 : count;
  const size_t limit = static_cast<size_t>(n * (std::log(n) + std::log(std::log(n)))) + 16;
  std::vector<bool> composite(limit, false);
  primes.clear();
  for (size_t i = 2; i < limit && static_cast<int>(primes.size()) < count; ++i) {
    if (composite[i]) continue;
    primes.push_back(static_cast<unsigned>(i));
    for (size_t m = i * i; m < limit; m += i) composite[m] = true;
  }
  return primes.data();
}

namespace {

// Bits from .. from + 63 of a dn number.
unsigned long long dn_bits(const unsigned *a, unsigned from)
{
  unsigned long long bits = 0;
  for (unsigned i = 0; i < 3; ++i) {
    const unsigned word = from / 32 + i;
    const unsigned long long value = word < a[0] ? a[word + 1] : 0;
    const int offset = 32 * static_cast<int>(i) - static_cast<int>(from % 32);
    if (offset < 64) bits |= offset >= 0 ? value << offset : value >> -offset;
  }
  return bits;
}

bool is_candidate_of(int fermat, unsigned exponent, unsigned long long k, unsigned *q)
{
  if (k == 0 || (!fermat && k >= DOUBLE_MERSENNE_K_LIMIT)) return false;
  unsigned expected[DN_WORDS];
  host_candidate(fermat, exponent, k, expected);
  return dn_equal(expected, q) != 0;
}

}  // namespace

bool candidate_k(int fermat, unsigned exponent, unsigned *q, unsigned long long *k)
{
  dn_normalise(q);
  if (fermat) {
    *k = dn_bits(q, exponent);
    return is_candidate_of(fermat, exponent, *k, q);
  }
  // q - 1 = k 2^(p+1) - 2k, so k = (q - 1 + 2k) >> (p + 1): from 0 the steps
  // close in on k by a factor 2^p each, up to k - 1, where the rounding down
  // stops them.
  unsigned long long guess = 0;
  for (int step = 0; step < 4; ++step) {
    unsigned x[DN_WORDS + 1];
    x[0] = q[0] + 1;
    unsigned long long addend = 2 * guess;
    for (unsigned i = 1; i <= x[0]; ++i) {
      const unsigned long long word = i > q[0] ? 0 : i == 1 ? q[1] & ~1u : q[i];  // q - 1 of an odd q
      const unsigned long long sum = word + (addend & 0xFFFFFFFFull);
      x[i] = static_cast<unsigned>(sum);
      addend = (addend >> 32) + (sum >> 32);
    }
    guess = dn_bits(x, exponent + 1);
  }
  for (unsigned long long k_try : {guess + 1, guess}) {
    if (is_candidate_of(fermat, exponent, k_try, q)) {
      *k = k_try;
      return true;
    }
  }
  return false;
}
