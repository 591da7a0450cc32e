#include "workqueue/line_bound.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "workqueue/worktodo_line.h"

namespace {

// A bound of 1000 or more is a k value; from 10^15 on it is rounded to a
// multiple of 1000.
const double K_VALUE_FROM = 1000;
const unsigned long long K_ROUNDED_FROM = 1000000000000000ull;

// 2^64 / 1000 as a double: the first rounded count of thousands that no
// longer fits 64 bits (the doubles skip the counts in between).
const double THOUSANDS_LIMIT = 18446744073709551616.0 / 1000;

bool is_whole_number(const char *text, const char *end)
{
  while (text < end && std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (text < end && *text == '+') ++text;
  if (text == end) return false;
  for (; text < end; ++text)
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  return true;
}

// A whole number is taken exactly, so that a k bound written back as an
// integer reads back as the same k; other notations go through the double.
int k_value(const char *text, const char *end, double x, unsigned long long *k)
{
  if (is_whole_number(text, end)) {
    errno = 0;
    unsigned long long value = std::strtoull(text, nullptr, 10);
    if (errno == ERANGE) return LINE_K_TOO_LARGE;
    if (value < K_ROUNDED_FROM) {
      *k = value;
      return LINE_OK;
    }
    unsigned long long thousands = value / 1000 + (value % 1000 >= 500 ? 1 : 0);
    if (thousands > ULLONG_MAX / 1000) return LINE_K_TOO_LARGE;
    *k = thousands * 1000;
    return LINE_OK;
  }
  if (x < static_cast<double>(K_ROUNDED_FROM)) {
    *k = static_cast<unsigned long long>(x + 0.5);
    return LINE_OK;
  }
  double thousands = std::floor(x / 1000 + 0.5);
  if (thousands >= THOUSANDS_LIMIT) return LINE_K_TOO_LARGE;
  *k = static_cast<unsigned long long>(thousands) * 1000;
  return LINE_OK;
}

}  // namespace

long long candidate_bit_level(int type, unsigned exponent, unsigned long long k)
{
  int m = 63 - __builtin_clzll(k);  // floor(log2 k)
  // q = k*2^n + 1 (n >= 1) has the bit length of k*2^n.
  if (type != ASSIGNMENT_DOUBLE_MERSENNE) return m + static_cast<long long>(exponent);
  // q = k*2^(p+1) - (2k - 1) falls below 2^(m+p+1) exactly when
  // (k - 2^m) * 2^(p+1) <= 2k - 2, that is when k - 2^m <= (k - 1) >> p.
  unsigned long long excess = k - (1ull << m);
  unsigned long long room = exponent < 64 ? (k - 1) >> exponent : 0;
  return m + static_cast<long long>(exponent) + (excess <= room ? 0 : 1);
}

int read_line_bound(const char *text, const char **end, int type, unsigned exponent,
                    line_bound_side side, int *bit, unsigned long long *k)
{
  errno = 0;
  char *stop;
  double x = std::strtod(text, &stop);
  if (stop == text) return LINE_BAD_FORMAT;
  if (errno == ERANGE && x == HUGE_VAL) return LINE_K_TOO_LARGE;
  if (errno != 0) return LINE_BAD_DATA;
  if (!(x >= 0)) return LINE_BAD_DATA;  // negative, or not a number
  *end = stop;

  long long level;
  if (x < K_VALUE_FROM) {
    level = static_cast<long long>(x);
    *k = 0;
  } else {
    int rc = k_value(text, stop, x, k);
    if (rc != LINE_OK) return rc;
    double log2_k = std::log(static_cast<double>(*k)) / 0.6931471805599453;
    long long offset =
        static_cast<long long>(exponent) + (type == ASSIGNMENT_DOUBLE_MERSENNE ? 1 : 0);
    level = static_cast<long long>(side == LOWER_BOUND ? std::floor(log2_k) : std::ceil(log2_k)) +
            offset;
    // The logarithm may land on the wrong side of a power of two, and the
    // candidate of a MMp k just above one lies below the level the formula
    // gives: widen the bit range until it holds the candidate of k.
    long long exact = candidate_bit_level(type, exponent, *k);
    if (side == LOWER_BOUND && level > exact) level = exact;
    if (side == UPPER_BOUND && level <= exact) level = exact + 1;
  }
  if (level > 255) return LINE_BAD_DATA;
  *bit = static_cast<int>(level);
  return LINE_OK;
}
