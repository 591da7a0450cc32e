// The FROM and TO fields of an assignment line: a bit level, or a k value
// turned into the bit level that covers it.
#pragma once

enum line_bound_side { LOWER_BOUND, UPPER_BOUND };

// A bound of 1000 or more is a k value.
const double K_VALUE_FROM = 1000;

// Reads the field at text for a line of the given type and exponent. Returns
// LINE_OK with *bit and *k set (*k = 0 for a bit level) and *end behind the
// number, or LINE_BAD_FORMAT, LINE_BAD_DATA or LINE_K_TOO_LARGE.
int read_line_bound(const char *text, const char **end, int type, unsigned exponent,
                    line_bound_side side, int *bit, unsigned long long *k);

// floor(log2 q) for the candidate q of k (k >= 1): the bit level that holds it.
long long candidate_bit_level(int type, unsigned exponent, unsigned long long k);
