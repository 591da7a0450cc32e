// What a reported factor q is, checked on the host with its own numbers:
// which number it divides, and whether it is a prime. A Fermat kernel
// reports q when 2^(2^(n-2)) = +-1 (mod q), which a product of factors of
// different Fermat numbers passes too; such a q divides their product, not
// one of them, and is named after all of them.
#pragma once

#include <cstddef>

// The most Fermat numbers a q of up to 256 bits can share factors with: a
// prime factor of F_m has at least m + 2 bits (3 and 5 for F_0 and F_1),
// and 22 of them take more than 256 bits.
#define FACTOR_KIND_MAX_FERMAT 21

struct factor_kind_t {
  int divides;         // 1: q divides MMp, or the product of the F_m listed
  int probable_prime;  // 1: q passed the strong probable-prime test to every base
  int fermat_count;    // Fermat candidates: how many F_m share a factor with q (1: q divides
                       // that one); 0 for MMp
  int fermat_m[FACTOR_KIND_MAX_FERMAT];  // those m, ascending
};

// q, a dn number of up to 8 words, as a factor of MMp (fermat 0, exponent
// p) or, for q = k 2^n + 1 (fermat 1, exponent n), of the F_m with
// m <= n - 2, whose factors are the only ones such a q can have. A q below
// 3, even, or wider than 8 words is not looked at: it divides nothing.
factor_kind_t classify_factor(int fermat, unsigned exponent, const unsigned *q);

// The Fermat numbers of a classified factor as a factor line names them:
// "F25", or their product "F25*F26".
void format_fermat_numbers(const factor_kind_t *kind, char *text, size_t size);
