// Decimal text of factors: most significant digit first, no sign, no
// leading zeros; zero is "0". 2^512 - 1 has 155 digits, so a buffer of
// DECIMAL_TEXT_SIZE characters always suffices.
#pragma once

#include "kernels/wide_int.h"

#define DECIMAL_TEXT_SIZE 156

void print_dez512(char *text, int512 value);
// The low 512 bits of a dn number (all of it for up to 16 words).
void dn_print(unsigned *a, char *text);
