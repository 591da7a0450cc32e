// A step between the k_base of two classes that the class set-up can take
// from the bits to clear of the first to those of the second: k_base moves
// by 4620 a + b with a in -1 ... 1 and b at most max_class_step_b.
#pragma once

#include "sieve/sieve_constants.h"

struct class_step_t {
  int a;
  unsigned b;
};

// The step costs a doubling per bit of b; past ten bits a remainder of the
// whole k costs less.
constexpr unsigned max_class_step_b = 1023;

// Whether k_base lies such a step from k_held, and which.
inline bool class_step_between(unsigned long long k_held, unsigned long long k_base, class_step_t &step)
{
  if (k_base >= k_held) {
    const unsigned long long d = k_base - k_held;
    if (d >= 2 * class_k_stride) return false;
    step.a = d >= class_k_stride ? 1 : 0;
    step.b = static_cast<unsigned>(d - step.a * class_k_stride);
  } else {
    const unsigned long long d = k_held - k_base;
    if (d > class_k_stride) return false;
    step.a = -1;
    step.b = static_cast<unsigned>(class_k_stride - d);
  }
  return step.b <= max_class_step_b;
}
