#include "bignum/dn.h"

#include <cassert>
#include <cstring>

namespace {

constexpr double word_base = 4294967296.0;

// The top two words of a non-zero number as a double, scaled so that a
// one-word number v reads v * 2^32 like the longer ones.
double top_two_words(const unsigned *a)
{
  unsigned length = a[0];
  double top = a[length] * word_base;
  return length > 1 ? top + a[length - 1] : top;
}

// The quotient word estimated from the top words; never 0, since every pass
// of the division must take away at least one multiple of m.
unsigned quotient_word(double estimate)
{
  if (estimate >= 4294967295.0) return 0xFFFFFFFFu;
  unsigned word = static_cast<unsigned>(estimate);
  return word != 0 ? word : 1;
}

// q = word * 2^(32 (length - 1)).
void set_quotient(unsigned *q, unsigned length, unsigned word)
{
  q[0] = length;
  for (unsigned i = 1; i < length; ++i) q[i] = 0;
  q[length] = word;
}

// Lowers q = t * 2^(32 j) by one unit of its top word; a top word of 1
// becomes 0xFFFFFFFF one word further down.
void lower_quotient(unsigned *q)
{
  unsigned length = q[0];
  if (q[length] > 1) {
    --q[length];
    return;
  }
  assert(length > 1);
  set_quotient(q, length - 1, 0xFFFFFFFFu);
}

}  // namespace

void dn_normalise(unsigned *a)
{
  while (a[0] > 0 && a[a[0]] == 0) --a[0];
}

void dn_copy(unsigned *src, unsigned *dst)
{
  dn_normalise(src);
  assert(src[0] < DN_WORDS);
  if (src != dst) std::memcpy(dst, src, (src[0] + 1) * sizeof(unsigned));
}

int dn_greater_or_equal(unsigned *a, unsigned *b)
{
  dn_normalise(a);
  dn_normalise(b);
  if (a[0] != b[0]) return a[0] > b[0];
  for (unsigned i = a[0]; i > 0; --i)
    if (a[i] != b[i]) return a[i] > b[i];
  return 1;
}

int dn_equal(unsigned *a, unsigned *b)
{
  dn_normalise(a);
  dn_normalise(b);
  if (a[0] != b[0]) return 0;
  for (unsigned i = 1; i <= a[0]; ++i)
    if (a[i] != b[i]) return 0;
  return 1;
}

// Word by word, each word of a and b read before r's word is written, so r
// may be either operand.
void dn_sub(unsigned *a, unsigned *b, unsigned *r)
{
  unsigned la = a[0], lb = b[0];
  unsigned long long borrow = 0;
  for (unsigned i = 1; i <= la; ++i) {
    long long difference =
        static_cast<long long>(a[i]) - (i <= lb ? b[i] : 0u) - static_cast<long long>(borrow);
    r[i] = static_cast<unsigned>(difference);
    borrow = (static_cast<unsigned long long>(difference) >> 32) & 1;
  }
  r[0] = la;
}

void dn_mul(unsigned *a, unsigned *b, unsigned *r)
{
  assert(a[0] < DN_WORDS && b[0] < DN_WORDS);
  unsigned a_copy[DN_WORDS], b_copy[DN_WORDS];
  if (a == r) {
    std::memcpy(a_copy, a, (a[0] + 1) * sizeof(unsigned));
    if (b == a) b = a_copy;
    a = a_copy;
  }
  if (b == r) {
    std::memcpy(b_copy, b, (b[0] + 1) * sizeof(unsigned));
    b = b_copy;
  }
  unsigned la = a[0], lb = b[0];
  assert(la + lb < DN_PRODUCT_WORDS);
  for (unsigned i = 1; i <= la + lb; ++i) r[i] = 0;
  for (unsigned j = 1; j <= la; ++j) {
    unsigned long long carry = 0;
    for (unsigned k = 1; k <= lb; ++k) {
      unsigned long long t = static_cast<unsigned long long>(a[j]) * b[k] + carry + r[j + k - 1];
      r[j + k - 1] = static_cast<unsigned>(t);
      carry = t >> 32;
    }
    r[j + lb] = static_cast<unsigned>(carry);
  }
  r[0] = la + lb;
}

// Long division that estimates one quotient word per pass from the top
// words in double precision: a guess that is too large is lowered until its
// multiple of m fits, one that is too small leaves a remainder that the next
// pass reduces further.
int dn_mod(unsigned *a, unsigned *m, unsigned *r)
{
  dn_normalise(a);
  dn_normalise(m);
  if (m[0] == 0) {
    r[0] = 0;
    return dn_zero_modulus;
  }
  unsigned m_copy[DN_WORDS];
  if (m == r) {
    dn_copy(m, m_copy);
    m = m_copy;
  }
  dn_copy(a, r);

  const unsigned lm = m[0];
  const double m_top = top_two_words(m);
  unsigned q[DN_WORDS], p[DN_PRODUCT_WORDS];
  while (dn_greater_or_equal(r, m)) {
    const unsigned lr = r[0];
    const double r_top = top_two_words(r);
    if (r_top >= m_top || lr == lm)
      set_quotient(q, lr - lm + 1, quotient_word(r_top / m_top));
    else
      set_quotient(q, lr - lm, quotient_word(r_top * word_base / m_top));
    dn_mul(m, q, p);
    while (!dn_greater_or_equal(r, p)) {
      lower_quotient(q);
      dn_mul(m, q, p);
    }
    dn_sub(r, p, r);
  }
  return dn_ok;
}

unsigned dn_mod_int(unsigned *a, unsigned d)
{
  dn_normalise(a);
  unsigned long long remainder = 0;
  for (unsigned i = a[0]; i > 0; --i) remainder = ((remainder << 32) | a[i]) % d;
  return static_cast<unsigned>(remainder);
}

void dn_gcd(unsigned *a, unsigned *b, unsigned *r)
{
  unsigned x[DN_WORDS], y[DN_WORDS], rest[DN_WORDS];
  dn_copy(a, x);
  dn_copy(b, y);
  while (y[0] != 0) {
    dn_mod(x, y, rest);
    dn_copy(y, x);
    dn_copy(rest, y);
  }
  dn_copy(x, r);
}

void dn_power_of_two_tower(unsigned *x, unsigned levels, unsigned *q)
{
  x[0] = 1;
  x[1] = 2;
  dn_mod(x, q, x);
  for (unsigned i = 0; i < levels; ++i) {
    dn_mul(x, x, x);
    dn_mod(x, q, x);
  }
}

// Left to right over the bits of the exponent, reducing after every product.
int dn_pow_mod(unsigned *base, unsigned *exponent, unsigned *m, unsigned *r)
{
  dn_normalise(m);
  if (m[0] == 0) {
    r[0] = 0;
    return dn_zero_modulus;
  }
  unsigned b[DN_WORDS], e[DN_WORDS], x[DN_PRODUCT_WORDS];
  unsigned one[] = {1, 1};
  dn_mod(base, m, b);
  dn_copy(exponent, e);
  dn_mod(one, m, x);
  for (unsigned i = e[0]; i > 0; --i) {
    for (int bit = 31; bit >= 0; --bit) {
      dn_mul(x, x, x);
      dn_mod(x, m, x);
      if ((e[i] >> bit) & 1u) {
        dn_mul(x, b, x);
        dn_mod(x, m, x);
      }
    }
  }
  dn_copy(x, r);
  return dn_ok;
}
