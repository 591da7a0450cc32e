// The lines that report findings: one per factor of a class and one summary
// per bit level, each shown on the screen and appended to the results file
// with the identity prefix and the program's tag.
#pragma once

#include <cstddef>

#include "bignum/factor_kind.h"
#include "run/mystuff.h"
#include "run/untested_rest.h"

// "k range: <lo> to <hi> (<bit_max_stage>-bit factors)" for the bit level
// being run, in the largest unit (M, G, T, P) that divides both ends.
void format_k_range(const mystuff_t *mystuff, char *text, size_t size);

// Summary of the bit level bit_min .. bit_max_stage; a level not tested in
// full is marked "(partially tested)", with or without factors.
void print_result_line(mystuff_t *mystuff, unsigned factorsfound, bool partially_tested);

// The line that says what StopAfterFactor left untested of the assignment
// it retired, on the screen and in the results file:
//   "<number> not tested after its factor (StopAfterFactor=<n>): classes
//   <c> to 4619 of k range <lo> to <hi> (<b>-bit factors), k range <lo> to
//   <hi> (<b1> to <b2> bit factors) [ruzo <version>]"
// with either part left out when there is none of it.
void print_untested_line(mystuff_t *mystuff, const untested_rest_t &rest);

// What a factor line says of a classified factor: the number it divides
// (the run's MMp, or "F25", "F25*F26") and "has a factor" or "has a
// composite factor".
void factor_number_name(const mystuff_t *mystuff, const factor_kind_t *kind, char *name, size_t size);
const char *factor_kind_verb(const factor_kind_t *kind);

// factor_index 0..9: the factor of that slot of h_RES, whose decimal text is
// factor_text. 10 or more: the class found factor_index factors, of which
// factor_index - 10 were not shown (factor_text is not read).
void print_factor(mystuff_t *mystuff, int factor_index, const char *factor_text);

// Factor index (0..9) of h_RES as a dn number (room for DN_WORDS words);
// word 1 of h_RES must hold a valid width.
void factor_words(const mystuff_t *mystuff, unsigned index, unsigned *factor);

// The factor lines of the class whose factor area is in h_RES: the first ten
// factors and, when there are ten or more, the count of those not shown.
// Returns the factor count of the class.
unsigned print_class_factors(mystuff_t *mystuff);
