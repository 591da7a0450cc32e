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
// The length of rowinfo for `prime_count` primes.
int sieve_rowinfo_bytes(int prime_count);

// Writes the rows of a valid prime count into pinfo (from its header on) and
// the row table and prime table into rowinfo; bits to clear, inverses and the
// header are left for the device. Returns the number of compressed entries
// that did not fit their fields, each reported by a "Bad compress" line.
int sieve_build_tables(int prime_count, const unsigned *primes, unsigned char *pinfo,
                       unsigned *rowinfo);
