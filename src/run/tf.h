// The run of one bit level of an assignment, class by class.
#pragma once

#include "run/mystuff.h"

// tf's results besides a factor count.
#define TF_RUNTIME_ERROR 1000000001
#define TF_STOPPED 1000000002

// Runs bit_min .. bit_max_stage with kernel selector 0 (automatic); returns
// the number of factors, TF_RUNTIME_ERROR after a GPU error, or TF_STOPPED
// when a stop was requested before the level was done.
int tf(mystuff_t *mystuff, int kernel);

// Whether the bit level tf ran last was tested in full: every tested class,
// each one whole. Verbosity VERBOSITY_SHORT_RUNS cuts every class short, and
// StopAfterFactor 2 may end the level after a class with a factor.
bool level_fully_tested(const mystuff_t *mystuff);
