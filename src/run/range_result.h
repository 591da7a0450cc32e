// What the machine-readable result of a bit level holds beyond the text
// line: the checksum of its work and every factor found in it, gathered
// class by class from the result buffer.
#pragma once

#include <vector>

#include "bignum/decimal.h"
#include "run/mystuff.h"
#include "run/range_checksum.h"

struct found_factor_t {
  char q[DECIMAL_TEXT_SIZE];
  unsigned long long k;
  // The number q divides as the factor line names it: "MM127", "F12", or
  // "F25*F26" for a composite q made of factors of both.
  char divides[80];
  int prime;  // 1: q is a (probable) prime
};

struct range_result_t {
  range_checksum_t checksum;
  // The class a stop ended part way (-1: none) and its part so far, which
  // the rest of the class adds to when it resumes.
  int open_class;
  class_checksum_t open_part;
  // The factors the device stored (at most ten per class), in class order.
  std::vector<found_factor_t> factors;
};

inline void range_result_start(range_result_t *result)
{
  range_checksum_start(&result->checksum);
  result->open_class = -1;
  result->open_part = class_checksum_t{0, 0};
  result->factors.clear();
}

// Folds in the class whose outcome is in h_RES, with the part of it run
// before a stop if there was one: its checksum words and its stored factors.
void range_result_add_class(range_result_t *result, mystuff_t *mystuff, int class_index);

// Keeps the part of the class that a stop ended: its checksum words wait for
// the rest of the class, its factors are gathered.
void range_result_open_class(range_result_t *result, mystuff_t *mystuff, int class_index);

// What range_result_open_class would leave if the class under way stopped
// now, for a checkpoint inside it; `result` stays as it is. Only for a class
// that has found no factor so far: h_RES needs to hold its checksum words
// only, and no factor is gathered.
range_result_t range_result_paused(const range_result_t *result, const unsigned *h_RES, int class_index);

// k of a factor q of W words: q = 2k(2^p - 1) + 1 for MMp, q = k 2^n + 1
// for Fermat numbers.
unsigned long long factor_k(int fermat, unsigned exponent, const unsigned *q, int words);
