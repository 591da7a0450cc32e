// What the sieve's host functions share between their files.
#pragma once

#include "run/mystuff.h"

// 1 when the exponent, number type or bit level differs from the last call
// (or the tables were rebuilt since), remembering the new key; 0 when the
// inverses on the device are still those of this key.
int gpusieve_exponent_key_changed(const mystuff_t *mystuff);
