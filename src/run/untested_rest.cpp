#include "run/untested_rest.h"

#include "run/tf.h"

untested_rest_t find_untested_rest(const mystuff_t *m)
{
  untested_rest_t rest{};
  // Only StopAfterFactor 2 leaves the level after the class of the factor.
  rest.first_class = m->stopafterfactor == 2 && !level_fully_tested(m) ? m->class_number + 1 : NUM_CLASSES;
  rest.level_bit_min = m->bit_min;
  rest.level_bit_max = m->bit_max_stage;
  rest.level_k = effective_k_range(m->fermat, m->exponent, m->bit_min, m->bit_max_stage, m->k_min, m->k_max);
  rest.rest_bit_min = m->bit_max_stage;
  rest.rest_bit_max = m->bit_max;
  rest.rest_k = effective_k_range(m->fermat, m->exponent, m->bit_max_stage, m->bit_max, m->k_min, m->k_max);
  // Levels above the line's k upper bound hold no k (nor any factor).
  if (rest.rest_k.lo > rest.rest_k.hi) rest.rest_bit_min = rest.rest_bit_max;
  return rest;
}

bool untested_rest_empty(const untested_rest_t &rest)
{
  return rest.first_class >= NUM_CLASSES && rest.rest_bit_min >= rest.rest_bit_max;
}
