#include "bignum/verify.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "bignum/decimal.h"
#include "bignum/dn.h"
#include "bignum/result_layout.h"
#include "driver/exit_status.h"
#include "gpu/runtime.h"

namespace {

static_assert(verification_record_offset(RESULT_WIDEST_NUMBER) + 1 + 2 * RESULT_WIDEST_NUMBER <=
                  RESULT_CHECKSUM_WORD,
              "the widest verification record fits the result buffer");

// In a segment of at most this many k the recording thread may have had no
// candidate at all, so a zero residue there is no failure.
constexpr unsigned long long small_segment = 15;

void take_words(unsigned *dn, const unsigned *words, unsigned count)
{
  dn[0] = count;
  for (unsigned i = 0; i < count; ++i) dn[i + 1] = words[i];
}

int is_zero(unsigned *a)
{
  dn_normalise(a);
  return a[0] == 0;
}

// The device's arithmetic or its sieve cannot be trusted: nothing of this
// run may be reported, so the process ends at once, as for a device that
// failed.
[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char *format, ...)
{
  std::va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  exit_from_any_thread(EXIT_STATUS_DEVICE_ERROR);
}

// The 49 primes 13 .. 251 that the sieve always removes, in ascending runs
// whose products fit in 32 bits (eleven of them): one remainder of q serves
// a whole run. Found by trial division here rather than taken from the
// sieve's own list, which this check is there to catch out.
struct sieve_prime_runs {
  static constexpr unsigned capacity = 64;
  unsigned primes[capacity];
  unsigned run_end[capacity];  // run i: primes[run_end[i - 1]] .. primes[run_end[i] - 1]
  unsigned product[capacity];
  unsigned runs = 0;

  sieve_prime_runs()
  {
    unsigned count = 0;
    unsigned long long run_product = 1;
    for (unsigned d = 13; d <= 251; ++d) {
      bool prime = true;
      for (unsigned f = 2; f * f <= d; ++f) prime = prime && d % f != 0;
      if (!prime) continue;
      if (run_product * d > 0xFFFFFFFFull) {
        product[runs] = static_cast<unsigned>(run_product);
        run_end[runs++] = count;
        run_product = 1;
      }
      run_product *= d;
      primes[count++] = d;
    }
    product[runs] = static_cast<unsigned>(run_product);
    run_end[runs++] = count;
  }
};

// The least d from 13 to 251 that divides q, 0 for none: as no prime up to
// 11 divides q, that d is a prime, so the primes alone decide.
unsigned least_sieve_prime_divisor(unsigned *q)
{
  static const sieve_prime_runs sieve_primes;
  unsigned first = 0;
  for (unsigned run = 0; run < sieve_primes.runs; ++run) {
    const unsigned remainder = dn_mod_int(q, sieve_primes.product[run]);
    for (unsigned i = first; i < sieve_primes.run_end[run]; ++i) {
      const unsigned d = sieve_primes.primes[i];
      if (remainder % d == 0) return d;
    }
    first = sieve_primes.run_end[run];
  }
  return 0;
}

}  // namespace

void candidate_residue(int fermat, unsigned exponent, unsigned *q, unsigned *x)
{
  dn_power_of_two_tower(x, fermat ? exponent - 2 : exponent, q);
}

record_verdict_t check_verification_record(mystuff_t *mystuff, unsigned long long count, int words,
                                           record_check_t *check)
{
  assert(words >= 1 && words <= RESULT_WIDEST_NUMBER);
  const int offset = verification_record_offset(words);
  unsigned *record = mystuff->h_RES + offset;
  check->error =
      gpu_copy_to_host(record, mystuff->d_RES + offset, (RESULT_CHECKSUM_WORD - offset) * sizeof(unsigned));
  if (check->error != 0) return record_unreadable;

  const unsigned w = record[0];
  check->words = w;
  check->divisor = 0;
  check->expected[0] = 0;
  if (w != 0 && w != static_cast<unsigned>(words)) return record_bad_width;
  unsigned *q = check->q, *g = check->residue;
  take_words(q, record + 1, w);
  take_words(g, record + 1 + w, w);
  if ((w == 0 || is_zero(g)) && count <= small_segment) return record_skipped;
  // W with q = 0 and residue 0: the recording thread tested nothing.
  if (w != 0 && is_zero(q) && is_zero(g)) return record_skipped;

  if (mystuff->verbosity > 2) {
    char q_text[DECIMAL_TEXT_SIZE], g_text[DECIMAL_TEXT_SIZE];
    dn_print(q, q_text);
    dn_print(g, g_text);
    std::printf("Verifying (2^(2^%u)) %% %s = %s\n", mystuff->exponent, q_text, g_text);
  }
  static const unsigned class_primes[] = {2, 3, 5, 7, 11};
  for (unsigned d : class_primes) {
    if (dn_mod_int(q, d) == 0) {
      check->divisor = d;
      return record_class_divisor;
    }
  }
  check->divisor = least_sieve_prime_divisor(q);
  if (check->divisor != 0) return record_sieve_divisor;
  if (mystuff->verbosity > 2) {
    for (unsigned d = 257; d < 2000; ++d)
      if (dn_mod_int(q, d) == 0)
        std::printf(
            "WARNING: Factor divisible by %u.  Only occasionally should GPU sieve let small factors slip "
            "through\n",
            d);
  }

  candidate_residue(mystuff->fermat, mystuff->exponent, q, check->expected);
  return dn_equal(check->expected, g) ? record_passed : record_wrong_residue;
}

int validate_exponentiation(mystuff_t *mystuff, unsigned long long count, int words)
{
  record_check_t check;
  switch (check_verification_record(mystuff, count, words, &check)) {
    case record_passed:
    case record_skipped:
      return 0;
    case record_unreadable:
      return check.error;
    case record_bad_width:
      fail("ERROR: Bad verification record (%u words per number, expected %d)\n", check.words, words);
    case record_class_divisor:
      fail("ERROR: Class problems.  Factor divisible by 2, 3, 5, 7, or 11\n");
    case record_sieve_divisor:
      fail("ERROR: GPU sieve problems.  Factor divisible by %u\n", check.divisor);
    case record_wrong_residue:
      fail("ERROR: Exponentiation failure\n");
  }
  return 0;
}

factor_kind_t check_reported_factor(mystuff_t *mystuff, unsigned index)
{
  const unsigned w = mystuff->h_RES[1];
  if (w < 1 || w > RESULT_WIDEST_NUMBER || index >= RESULT_FACTOR_SLOTS)
    fail("ERROR: factor %u of a result with %u words per number cannot be read\n", index, w);
  unsigned q[DN_WORDS];
  take_words(q, mystuff->h_RES + 2 + index * w, w);
  const factor_kind_t kind = classify_factor(mystuff->fermat, mystuff->exponent, q);
  if (!kind.divides) {
    char q_text[DECIMAL_TEXT_SIZE], number[64];
    dn_print(q, q_text);
    if (mystuff->fermat)
      std::snprintf(number, sizeof(number), "F_0 .. F_%u or a product of them", mystuff->exponent - 2);
    else
      std::snprintf(number, sizeof(number), "MM%u", mystuff->exponent);
    fail("ERROR: the device reported %s as a factor, but it does not divide %s\n", q_text, number);
  }
  return kind;
}
