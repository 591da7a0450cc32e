// Host checks of the device's work: one exponentiation per launch is
// recomputed here, and every reported factor is checked and classified.
#pragma once

#include "bignum/factor_kind.h"
#include "run/mystuff.h"

// Reads the verification record of the launch just finished (for a kernel
// of `words` words per number) from d_RES into h_RES and checks it: the
// candidate must have no divisor that the class filter or the sieve removes,
// and its residue must be the one the host computes. `count` is the number
// of k values from the segment's first k up to the run's k_max. Returns only
// when the record passes or stands for no tested candidate; otherwise prints
// the error and ends the process with status 1.
void validate_exponentiation(mystuff_t *mystuff, unsigned long long count, int words);

// Factor `index` (0..9) of h_RES, classified (which number it divides,
// whether it is prime). A factor that divides none of the assignment's
// numbers means the device's arithmetic is wrong: the error is printed and
// the process ends with status 1, as on any failed check.
factor_kind_t check_reported_factor(mystuff_t *mystuff, unsigned index);
