// Published factors that the self-test finds again, with the number each
// divides. The tests check every row against GMP.
#pragma once

struct published_factor_t {
  const char *number;  // as a factor line names it: "MM31", "F28"
  int fermat;          // 0: q = 2 k (2^p - 1) + 1, 1: q = k 2^n + 1
  unsigned exponent;   // p, or n
  unsigned long long k;
  const char *q;  // decimal
};

extern const published_factor_t published_factors[];
extern const int published_factor_count;
