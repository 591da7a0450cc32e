// Host checks of the device's work: one exponentiation per launch is
// recomputed here, and a Fermat factor is matched to the F_m it divides.
#pragma once

#include "run/mystuff.h"

// Reads the verification record of the launch just finished (for a kernel
// of `words` words per number) from d_RES into h_RES and checks it: the
// candidate must have no divisor that the class filter or the sieve removes,
// and its residue must be the one the host computes. `count` is the number
// of k values from the segment's first k up to the run's k_max. Returns only
// when the record passes or stands for no tested candidate; otherwise prints
// the error and ends the process with status 1.
void validate_exponentiation(mystuff_t *mystuff, unsigned long long count, int words);

// m such that factor `index` (0..9) of h_RES divides F_m = 2^(2^m) + 1, as
// far down as 5; -1 when h_RES cannot hold such a factor.
int which_fermat_number(mystuff_t *mystuff, unsigned index);
