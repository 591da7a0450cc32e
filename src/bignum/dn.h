// dn numbers: small unsigned integers of any length for the host's checks.
// Word 0 holds the length L, words 1..L the value, least significant first;
// zero is L = 0. Operands need not be normalised (their top words may be
// zero); most operations lower word 0 of their operands in place until the
// top word is non-zero, which keeps the value.
//
// Every two-operand operation may write its result over either operand.
#pragma once

// Room for the length word and 63 value words: the most an operand may have.
#define DN_WORDS 64
// Room for a product of two operands of up to 32 and 33 value words.
#define DN_PRODUCT_WORDS 66

// Lowers the length while the top word is zero.
void dn_normalise(unsigned *a);
// dst = src (src is normalised first).
void dn_copy(unsigned *src, unsigned *dst);
// 1 when a >= b, else 0.
int dn_greater_or_equal(unsigned *a, unsigned *b);
// 1 when a = b, else 0 (both are normalised).
int dn_equal(unsigned *a, unsigned *b);
// r = a - b for a >= b; r keeps the length of a.
void dn_sub(unsigned *a, unsigned *b, unsigned *r);
// r = a * b; r has length La + Lb.
void dn_mul(unsigned *a, unsigned *b, unsigned *r);

enum dn_result_t {
  dn_ok = 0,
  dn_zero_modulus = 1,  // r is set to zero
};
// r = a mod m, normalised. Refuses m = 0.
int dn_mod(unsigned *a, unsigned *m, unsigned *r);
// a mod d for a 32-bit d > 0.
unsigned dn_mod_int(unsigned *a, unsigned d);
// r = gcd(a, b), normalised; gcd(a, 0) = a.
void dn_gcd(unsigned *a, unsigned *b, unsigned *r);
// x = 2^(2^levels) mod q, normalised, for q > 0 of up to 32 words; x needs
// DN_PRODUCT_WORDS words.
void dn_power_of_two_tower(unsigned *x, unsigned levels, unsigned *q);
// r = base^exponent mod m, normalised, for m of up to 32 words. Refuses m = 0.
int dn_pow_mod(unsigned *base, unsigned *exponent, unsigned *m, unsigned *r);
