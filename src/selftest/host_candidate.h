// Candidates as the host's big numbers, for the self-test's checks.
#pragma once

// q = k 2^n + 1 (fermat) or 2 k (2^p - 1) + 1 as a dn number (room for
// DN_WORDS words); k below 2^63 for double Mersenne numbers.
void host_candidate(int fermat, unsigned exponent, unsigned long long k, unsigned *q);

// The primes 2, 3, 5, ..., at least count of them (a plain sieve of
// Eratosthenes, apart from the sieve's own tables), kept for the next call.
const unsigned *host_primes(int count);

// k such that q = host_candidate(fermat, exponent, k), if q has that form.
bool candidate_k(int fermat, unsigned exponent, unsigned *q, unsigned long long *k);
