// The progress line printed after every tested class, built from the
// user's ProgressFormat, with its header above the first line of a run (and
// every 20 lines in full mode).
#pragma once

#include "run/mystuff.h"

void print_status_line(mystuff_t *mystuff);
