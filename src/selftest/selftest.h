// ruzo -st: the built-in table of cases run through the program's own path
// (worktodo line, k range, classes, sieve, kernel, host check, factor
// readout) on the device in use, with a line per case and a summary.
#pragma once

#include "run/mystuff.h"
#include "selftest/selftest_cases.h"

// Runs the table on the device opened for mystuff (result buffers
// allocated); returns the exit status: 0 when every case passed, 1 when any
// failed. Reads no settings or worktodo file and writes no file.
int run_selftest(mystuff_t *mystuff, int device, selftest_length_t length);
