// An independent reference for the sieve tests: candidates q as GMP numbers,
// and the bit array a segment must come out as, built by clearing every p-th
// bit from each prime's first multiple found with GMP residues.
#pragma once

#include <gmp.h>

#include <vector>

struct sieve_case_t {
  int fermat;         // 0: q = 2 k (2^p - 1) + 1; 1: q = k 2^n + 1
  unsigned exponent;  // p or n
};

// q of the candidate k.
void reference_candidate(mpz_t q, const sieve_case_t &c, unsigned long long k);

// The primes 2, 3, 5, ... below the count given, from a plain sieve of
// Eratosthenes.
std::vector<unsigned> reference_primes(int count);

// The first n >= 0 with s | q(k_base + 4620 n).
unsigned reference_first_multiple(const sieve_case_t &c, unsigned long long k_base, unsigned s);

// Bit n - first_bit of words[(n - first_bit) / 32], for first_bit <= n <
// end_bit, is 1 when q(k_base + 4620 n) has no factor among primes[5 ...],
// with one kept exception: see the .cpp. first_bit is a multiple of 32.
std::vector<unsigned> reference_segment(const sieve_case_t &c, unsigned long long k_base,
                                        unsigned long long first_bit,
                                        unsigned long long end_bit,
                                        const std::vector<unsigned> &primes);
