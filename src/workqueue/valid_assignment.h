// The range check: can the kernels serve an assignment?
#pragma once

// The double-Mersenne kernels form 2k in one 64-bit word: k stays below this.
constexpr unsigned long long DOUBLE_MERSENNE_K_LIMIT = 1ull << 63;

// 1 when the assignment can be run, 0 (with a reason and an "Ignoring" line
// at verbosity > 0) when not. fermat is 1 for FermatFactor lines; k_max is
// the line's own upper k bound, 0 for none.
int valid_assignment(int fermat, unsigned exponent, int bit_min, int bit_max,
                     unsigned long long k_max, int verbosity);

// The numbers and sizes of factors the range check lets through, one line
// each, for --version.
void print_supported_assignments();
