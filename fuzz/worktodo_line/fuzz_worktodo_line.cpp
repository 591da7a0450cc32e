// The worktodo line reader over whole files of arbitrary bytes: every byte
// belongs to exactly one line, and every line it decodes describes work the
// program can stand behind: bit levels in range and increasing, k bounds
// whose candidates the bit range holds (checked with GMP).
#include <gmp.h>

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "workqueue/worktodo_line.h"

namespace {

// floor(log2 q) of the candidate q of k: 2k(2^p - 1) + 1 or k*2^n + 1.
long long candidate_level(int type, unsigned exponent, unsigned long long k)
{
  mpz_t q, m;
  mpz_init_set_ui(q, static_cast<unsigned long>(k));
  mpz_init_set_ui(m, 1);
  mpz_mul_2exp(m, m, exponent);  // 2^p or 2^n
  if (type == ASSIGNMENT_DOUBLE_MERSENNE) {
    mpz_sub_ui(m, m, 1);
    mpz_mul_2exp(m, m, 1);
  }
  mpz_mul(q, q, m);
  mpz_add_ui(q, q, 1);
  mpz_clear(m);
  long long level = static_cast<long long>(mpz_sizeinbase(q, 2)) - 1;
  mpz_clear(q);
  return level;
}

void check_decoded(const assignment_t &e, const worktodo_line_t &line)
{
  FUZZ_CHECK(e.type == ASSIGNMENT_DOUBLE_MERSENNE || e.type == ASSIGNMENT_FERMAT);
  FUZZ_CHECK(0 <= e.bit_min && e.bit_min < e.bit_max && e.bit_max <= 255);
  FUZZ_CHECK(line.rest <= line.text.size() && line.rest <= WORKTODO_LINE_MAX + 1);
  FUZZ_CHECK(std::strlen(e.assignment_key) <= WORKTODO_LINE_MAX);
  FUZZ_CHECK(e.k_min == 0 || e.k_max == 0 || e.k_min <= e.k_max);
  // A k bound of 1000 or more puts its candidate above 2^(exponent + 9):
  // with levels up to 255, the exponent is small.
  if (e.k_min != 0 || e.k_max != 0) FUZZ_CHECK(e.exponent < 256);
  // MM0 has the single candidate 1: no range to check.
  if (e.type == ASSIGNMENT_DOUBLE_MERSENNE && e.exponent == 0) return;
  // The bit range holds the candidates of both k bounds, and is not wider
  // than the rounding of the logarithm needs.
  if (e.k_min != 0) {
    FUZZ_CHECK(e.k_min >= 1000);
    long long level = candidate_level(e.type, e.exponent, e.k_min);
    FUZZ_CHECK(e.bit_min <= level && level <= e.bit_min + 1);
  }
  if (e.k_max != 0) {
    FUZZ_CHECK(e.k_max >= 1000);
    long long level = candidate_level(e.type, e.exponent, e.k_max);
    FUZZ_CHECK(level < e.bit_max && e.bit_max <= level + 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char *>(data), size);
  FILE *file = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
  FUZZ_CHECK(file != nullptr);
  assignment_t entry;
  worktodo_line_t line;
  size_t consumed = 0;
  for (;;) {
    int rc = parse_worktodo_line(file, &entry, &line);
    if (rc == LINE_END_OF_FILE) break;
    FUZZ_CHECK(rc >= LINE_OK && rc <= LINE_K_TOO_LARGE);
    // The line as it stands in the file, up to and with its line end.
    FUZZ_CHECK(!line.text.empty() && input.compare(consumed, line.text.size(), line.text) == 0);
    consumed += line.text.size();
    FUZZ_CHECK(line.text.back() == '\n' || consumed == input.size());
    FUZZ_CHECK(line.text.find('\n') >= line.text.size() - 1);
    if (rc == LINE_OK || rc == LINE_TOO_LONG) check_decoded(entry, line);
  }
  FUZZ_CHECK(consumed == input.size());
  std::fclose(file);
  return 0;
}
