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
