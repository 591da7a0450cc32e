#include "workqueue/line_bound.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "workqueue/worktodo_line.h"

namespace {

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The decimal number text .. end (digits with an optional point, then an
// optional exponent) as a whole k, rounded outward: down for a lower bound,
// up for an upper one, so that the k range run covers the one written. It
// is read from the text, not from the double, which holds only 53 bits.
// Other notations (hexadecimal, infinity) are refused: their value may
// have been rounded already.
int k_value(const char *text, const char *end, line_bound_side side, unsigned long long *k)
{
  const char *p = text;
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (p < end && *p == '+') ++p;
  std::string digits;
  long whole_digits = -1;  // digits before the point
  for (; p < end && (is_digit(*p) || *p == '.'); ++p) {
    if (*p != '.') {
      digits.push_back(*p);
    } else if (whole_digits < 0) {
      whole_digits = static_cast<long>(digits.size());
    } else {
      return LINE_BAD_DATA;
    }
  }
  if (whole_digits < 0) whole_digits = static_cast<long>(digits.size());
  if (digits.empty()) return LINE_BAD_DATA;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    if (p == end) return LINE_BAD_DATA;
    // The double has settled such magnitudes already (too large, or a bit
    // level): the cap only keeps the count in range.
    long exponent = 0;
    for (; p < end && is_digit(*p); ++p)
      if (exponent < 1000) exponent = exponent * 10 + (*p - '0');
    whole_digits += negative ? -exponent : exponent;
  }
  if (p != end) return LINE_BAD_DATA;

  const long length = static_cast<long>(digits.size());
  unsigned long long value = 0;
  bool fraction = false;
  for (long i = 0; i < length || i < whole_digits; ++i) {
    const unsigned digit = i < length ? static_cast<unsigned>(digits[i] - '0') : 0;
    if (i >= whole_digits) {
      fraction = fraction || digit != 0;
    } else {
      if (value > (ULLONG_MAX - digit) / 10) return LINE_K_TOO_LARGE;
      value = value * 10 + digit;
    }
  }
  if (fraction && side == UPPER_BOUND) {
    if (value == ULLONG_MAX) return LINE_K_TOO_LARGE;
    ++value;
  }
  // The double rounded a value below 1000 up: a bit level, far above 255.
  if (value < K_VALUE_FROM) return LINE_BAD_DATA;
  *k = value;
  return LINE_OK;
}

}  // namespace

long long candidate_bit_level(int type, unsigned exponent, unsigned long long k)
{
  int m = 63 - __builtin_clzll(k);  // floor(log2 k)
  if (type != ASSIGNMENT_DOUBLE_MERSENNE) {
    // q = k*2^n + 1 (n >= 1) has the bit length of k*2^n; q = k + 1 may
    // carry into a new bit.
    if (exponent == 0) return k == ~0ull ? 64 : 63 - __builtin_clzll(k + 1);
    return m + static_cast<long long>(exponent);
  }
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
  if (x == HUGE_VAL) return LINE_K_TOO_LARGE;  // beyond the double, or infinity
  if (errno != 0) return LINE_BAD_DATA;
  if (!(x >= 0)) return LINE_BAD_DATA;  // negative, or not a number
  *end = stop;

  long long level;
  if (x < K_VALUE_FROM) {
    level = static_cast<long long>(x);
    *k = 0;
  } else {
    int rc = k_value(text, stop, side, k);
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
