// What StopAfterFactor leaves of an assignment when it retires the line
// after a factor: the classes of the level under way that were not run (2)
// and the levels not begun (1 and 2). Candidates there may still be
// factors, of this number or (Fermat ranges) of another Fermat number.
#pragma once

#include "run/k_range.h"
#include "run/mystuff.h"

struct untested_rest_t {
  // Classes first_class .. NUM_CLASSES - 1 of the level bit_min ..
  // bit_max_stage, over level_k, were not run; NUM_CLASSES when none.
  int first_class;
  int level_bit_min, level_bit_max;
  k_range_t level_k;
  // Levels rest_bit_min .. rest_bit_max, over rest_k, were not begun; none
  // when the two are equal.
  int rest_bit_min, rest_bit_max;
  k_range_t rest_k;
};

// After tf ran bit_min .. bit_max_stage of the assignment up to bit_max
// and returned with a factor.
untested_rest_t find_untested_rest(const mystuff_t *mystuff);

bool untested_rest_empty(const untested_rest_t &rest);
