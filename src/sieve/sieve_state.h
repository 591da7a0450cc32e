// What the sieve's host functions share between their files.
#pragma once

#include "run/mystuff.h"
#include "sieve/class_step.h"

// 1 when the exponent, number type or bit level differs from the last call
// (or the tables were rebuilt since), remembering the new key; 0 when the
// inverses on the device are still those of this key.
int gpusieve_exponent_key_changed(const mystuff_t *mystuff);

// Whether the tables hold the bits to clear of a class from which k_base lies
// a class step away, and which step.
bool gpusieve_class_step(unsigned long long k_base, class_step_t &step);
// The tables now hold the bits to clear of the class whose bit 0 is k_base.
void gpusieve_bits_to_clear_set(unsigned long long k_base);
// They have moved on by the given number of candidates.
void gpusieve_bits_to_clear_moved(unsigned long long candidates);
