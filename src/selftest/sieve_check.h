// The self-test's check of the sieve: a segment's bits against the host's
// own sieve of the same candidates.
#pragma once

#include <vector>

#include "run/mystuff.h"

// The first bit where the device and the host disagree.
struct sieve_mismatch_t {
  bool found;
  unsigned long long k;  // the candidate of that bit
  int kept;              // 1: the device kept it, 0: it removed it
  unsigned prime;        // a sieve prime dividing q, 0 for none
};

// Reads the first `bits` bits of the device's bit array (the last segment
// sieved, whose bit 0 is k_base) and checks that bit j is kept exactly when
// q(k_base + 4620 j) has no prime factor from 13 up to the largest of the
// sieve's gpu_sieve_primes primes.
sieve_mismatch_t check_sieved_segment(const mystuff_t *mystuff, unsigned long long k_base,
                                      unsigned long long bits);

// The host's own sieve of the candidates k_base + 4620 j, j < bits: for each
// a prime from 13 up to the largest of the gpu_sieve_primes primes that
// divides its q, 0 for a candidate the sieve must keep.
std::vector<unsigned> host_sieve_divisors(const mystuff_t *mystuff, unsigned long long k_base,
                                          unsigned long long bits);
