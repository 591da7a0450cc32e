// How many primes the sieve uses, and the primes themselves.
#pragma once

// primes[0] ... primes[count - 1] = 2, 3, 5, ...; count >= 54. The sieve's
// segments go in `pieces` pieces to the host threads (gpu_host_parallel_for).
void tiny_soe(unsigned count, unsigned *primes, unsigned pieces);

// 1 when a table of `rows` rows splits into the units the segment sieve reads.
int sieve_row_count_valid(int rows);
// The prime count actually sieved for a requested one: 54 plus the smallest
// valid number of whole rows that the request does not fall short of.
int gpusieve_fit_primes(int requested);
// The prime count chosen for a bit level when the ini file names none.
int gpusieve_auto_primes(int bit_max_stage, unsigned exponent);
