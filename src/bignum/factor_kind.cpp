#include "bignum/factor_kind.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "bignum/dn.h"
#include "bignum/result_layout.h"

namespace {

// Room for a number of the widest kernel and its length word.
constexpr unsigned number_words = RESULT_WIDEST_NUMBER + 1;

// The highest m a Fermat kernel tests for: n - 2 with n at most 223.
constexpr unsigned max_fermat_m = 221;

// Base 2 is left out: every divisor of a Fermat number, prime or not, is a
// strong probable prime to base 2. A composite passes each of these twelve
// with a chance of at most 1/4.
const unsigned prime_bases[] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41};

void set_small(unsigned *a, unsigned value)
{
  a[0] = value != 0 ? 1 : 0;
  a[1] = value;
}

bool is_one(unsigned *a)
{
  dn_normalise(a);
  return a[0] == 1 && a[1] == 1;
}

// Miller-Rabin with q - 1 = d 2^s, d odd, for an odd q above every base.
bool strong_probable_prime(unsigned *q, unsigned base)
{
  unsigned one[2], q_minus_1[number_words], d[number_words], b[2], x[DN_PRODUCT_WORDS];
  set_small(one, 1);
  dn_sub(q, one, q_minus_1);
  dn_normalise(q_minus_1);
  dn_copy(q_minus_1, d);
  unsigned s = 0;
  while ((d[1] & 1u) == 0) {
    // d >> 1 across the words
    for (unsigned i = 1; i <= d[0]; ++i) d[i] = (d[i] >> 1) | (i < d[0] ? d[i + 1] << 31 : 0u);
    dn_normalise(d);
    ++s;
  }
  set_small(b, base);
  dn_pow_mod(b, d, q, x);
  if (is_one(x) || dn_equal(x, q_minus_1)) return true;
  for (unsigned i = 1; i < s; ++i) {
    dn_mul(x, x, x);
    dn_mod(x, q, x);
    if (dn_equal(x, q_minus_1)) return true;
  }
  return false;
}

bool probable_prime(unsigned *q)
{
  dn_normalise(q);
  if (q[0] == 0 || (q[0] == 1 && q[1] < 2)) return false;
  if (dn_mod_int(q, 2) == 0) return q[0] == 1 && q[1] == 2;
  for (unsigned base : prime_bases)
    if (dn_mod_int(q, base) == 0) return q[0] == 1 && q[1] == base;
  for (unsigned base : prime_bases)
    if (!strong_probable_prime(q, base)) return false;
  return true;
}

// F_m mod q as q - 1 - (2^(2^m) mod q), which is -F_m mod q: the same
// divisors, and no addition needed.
void negated_fermat_mod(unsigned *x, unsigned *q, unsigned *r)
{
  unsigned one[2];
  set_small(one, 1);
  dn_sub(q, x, r);
  dn_sub(r, one, r);
  dn_normalise(r);
}

// 2^(2^m) mod q for m = 0 .. top, one dn number each.
struct fermat_powers {
  explicit fermat_powers(unsigned top) : words((top + 1) * DN_PRODUCT_WORDS) {}
  unsigned *operator[](unsigned m) { return words.data() + m * DN_PRODUCT_WORDS; }
  std::vector<unsigned> words;
};

// The F_m, m <= top, that share a factor with q, and whether q divides
// their product.
void split_fermat(factor_kind_t *kind, unsigned *q, fermat_powers &powers, unsigned top)
{
  unsigned product[DN_PRODUCT_WORDS], negated[number_words], common[number_words];
  set_small(product, 1);
  for (unsigned m = 0; m <= top; ++m) {
    if (is_one(powers[m])) continue;  // F_m = 2 (mod q), and q is odd
    negated_fermat_mod(powers[m], q, negated);
    dn_gcd(q, negated, common);
    if (is_one(common) || kind->fermat_count == FACTOR_KIND_MAX_FERMAT) continue;
    kind->fermat_m[kind->fermat_count++] = static_cast<int>(m);
    dn_mul(product, negated, product);
    dn_mod(product, q, product);
  }
  kind->divides = kind->fermat_count > 0 && product[0] == 0;
}

void classify_fermat(factor_kind_t *kind, unsigned *q, unsigned exponent)
{
  if (exponent < 2) return;
  const unsigned top_m = exponent - 2 < max_fermat_m ? exponent - 2 : max_fermat_m;
  fermat_powers powers(top_m);
  dn_power_of_two_tower(powers[0], 0, q);
  for (unsigned m = 1; m <= top_m; ++m) {
    dn_copy(powers[m - 1], powers[m]);
    dn_mul(powers[m], powers[m], powers[m]);
    dn_mod(powers[m], q, powers[m]);
  }
  // A prime factor of F_m has 2^(2^i) = 1 for every i > m: the highest m
  // whose power is not 1 is the one a prime q divides, when its power is -1.
  unsigned top = top_m;
  while (top > 0 && is_one(powers[top])) --top;
  unsigned negated[number_words];
  negated_fermat_mod(powers[top], q, negated);
  if (negated[0] == 0) {
    kind->divides = 1;
    kind->fermat_count = 1;
    kind->fermat_m[0] = static_cast<int>(top);
    return;
  }
  split_fermat(kind, q, powers, top);
}

}  // namespace

factor_kind_t classify_factor(int fermat, unsigned exponent, const unsigned *q)
{
  factor_kind_t kind{};
  unsigned length = q[0];
  while (length > 0 && q[length] == 0) --length;
  if (length > RESULT_WIDEST_NUMBER) return kind;
  unsigned number[number_words];
  number[0] = length;
  std::memcpy(number + 1, q + 1, length * sizeof(unsigned));
  // 1 and 2 divide nothing here; every odd q above them has a power of 2.
  if (length == 0 || (length == 1 && number[1] < 3) || dn_mod_int(number, 2) == 0) return kind;

  kind.probable_prime = probable_prime(number);
  if (fermat) {
    classify_fermat(&kind, number, exponent);
  } else {
    // q divides MMp = 2^(2^p - 1) - 1 when 2^(2^p) = 2 (mod q).
    unsigned x[DN_PRODUCT_WORDS], two[2];
    dn_power_of_two_tower(x, exponent, number);
    set_small(two, 2);
    kind.divides = dn_equal(x, two);
  }
  return kind;
}

void format_fermat_numbers(const factor_kind_t *kind, char *text, size_t size)
{
  size_t used = 0;
  text[0] = '\0';
  for (int i = 0; i < kind->fermat_count && used < size; ++i) {
    int written = std::snprintf(text + used, size - used, "%sF%d", i > 0 ? "*" : "", kind->fermat_m[i]);
    if (written < 0) return;
    used += static_cast<size_t>(written);
  }
}
