// Host checks of the device's work: one exponentiation per launch is
// recomputed here, and every reported factor is checked and classified.
#pragma once

#include "bignum/dn.h"
#include "bignum/factor_kind.h"
#include "run/mystuff.h"

// What the check of one verification record found.
enum record_verdict_t {
  record_passed = 0,
  record_skipped = 1,        // the recording thread tested nothing
  record_bad_width = 2,      // W is neither 0 nor the kernel's
  record_class_divisor = 3,  // q is divisible by 2, 3, 5, 7 or 11
  record_sieve_divisor = 4,  // q is divisible by a prime from 13 to 251
  record_wrong_residue = 5,  // the device's residue is not the host's
  record_unreadable = 6,     // the copy from the device failed (error)
};

// The record as read, and what the host made of it.
struct record_check_t {
  int error;                            // the runtime's, for record_unreadable
  unsigned words;                       // W of the record
  unsigned divisor;                     // the small divisor found, if any
  unsigned q[DN_WORDS];                 // the candidate, a dn number
  unsigned residue[DN_WORDS];           // the device's residue
  unsigned expected[DN_PRODUCT_WORDS];  // the host's, when it got that far
};

// x = the final residue that the kernels compute for candidate q of the
// assignment's number: 2^(2^p) mod q for MMp, 2^(2^(n-2)) mod q for a
// Fermat candidate of exponent n; x needs DN_PRODUCT_WORDS words.
void candidate_residue(int fermat, unsigned exponent, unsigned *q, unsigned *x);

// Reads the verification record of the launch just finished (for a kernel
// of `words` words per number) from d_RES into h_RES and checks it: the
// candidate must have no divisor that the class filter or the sieve removes,
// and its residue must be the one the host computes. `count` is the number
// of k values from the segment's first k up to the run's k_max. Returns 0
// when the record passes or stands for no tested candidate, and the
// runtime's error, checking nothing, when the record cannot be read; a
// record that fails the checks is reported and ends the process with the
// status of a device that failed.
int validate_exponentiation(mystuff_t *mystuff, unsigned long long count, int words);
// The same check without ending the process: the verdict, with the record
// and the host's residue in *check. Prints only what the check prints at
// verbosity 3.
record_verdict_t check_verification_record(mystuff_t *mystuff, unsigned long long count, int words,
                                           record_check_t *check);

// Factor `index` (0..9) of h_RES, classified (which number it divides,
// whether it is prime). A factor that divides none of the assignment's
// numbers means the device's arithmetic is wrong: the error is printed and
// the process ends with the device-error status, as on any failed check.
factor_kind_t check_reported_factor(mystuff_t *mystuff, unsigned index);
