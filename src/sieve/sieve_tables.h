// The host side of the sieve tables: pinfo (the rows of primes as the segment
// sieve reads them) and rowinfo (where each row lies, and every prime with
// room for its inverse).
#pragma once

// floor((2^32 - 1) / p) + 1, the reciprocal of rows up to 2^17.
unsigned sieve_ceiling_reciprocal(unsigned p);
// floor(2^32 / p - 0.5) in double precision, the reciprocal of larger rows.
unsigned sieve_rounded_reciprocal(unsigned p);

// The used length of pinfo for a table of `rows` rows: header and rows.
int sieve_pinfo_bytes(int rows);
// The length of rowinfo for `prime_count` primes up to the end of its prime
// table, and where its step lanes begin (a word offset).
int sieve_rowinfo_bytes(int prime_count);
int sieve_step_lanes_word(int prime_count);
// The length of rowinfo with its step lanes: what the tables allocate.
int sieve_rowinfo_allocation_bytes(int prime_count);

// Writes the rows of a valid prime count into pinfo (from its header on) and
// the row table, prime table and step lanes into rowinfo (of the allocation
// length); bits to clear, inverses and the header are left for the device.
// Returns the number of compressed entries that did not fit their fields,
// each reported by a "Bad compress" line. The rows and the prime table are
// shared out over the host threads (gpu_host_parallel_for).
int sieve_build_tables(int prime_count, const unsigned *primes, unsigned char *pinfo,
                       unsigned *rowinfo);
