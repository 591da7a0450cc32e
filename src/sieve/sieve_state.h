// What the sieve's host functions share between their files.
#pragma once

#include "run/mystuff.h"

// 1 when the exponent, number type or bit level differs from the last call
// (or the tables were rebuilt since), remembering the new key; 0 when the
// inverses on the device are still those of this key.
int gpusieve_exponent_key_changed(const mystuff_t *mystuff);

// The class set-up moves the bits to clear of one k_base to those of a k_base
// up to this far above it (the next class of a bit level) for a doubling per
// bit of the distance; past ten bits a remainder of the whole k costs less.
constexpr unsigned long long max_class_step = 1023;

// Whether k_base lies such a step above k_held, and how far.
inline bool class_step_between(unsigned long long k_held, unsigned long long k_base, unsigned &step)
{
  if (k_base < k_held || k_base - k_held > max_class_step) return false;
  step = static_cast<unsigned>(k_base - k_held);
  return true;
}

// Whether k_base lies a class step above the k_base whose bits to clear the
// tables hold, and how far.
bool gpusieve_class_step(unsigned long long k_base, unsigned &step);
// The tables now hold the bits to clear of the class whose bit 0 is k_base.
void gpusieve_bits_to_clear_set(unsigned long long k_base);
// They have moved on by the given number of candidates.
void gpusieve_bits_to_clear_moved(unsigned long long candidates);
