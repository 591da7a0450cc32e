// The work of a process: every runnable assignment of the worktodo file,
// one bit level at a time, each retired or shortened when it is done.
#pragma once

#include "run/mystuff.h"

// Returns when no runnable assignment is left, a stop was requested, or the
// worktodo file could not be updated; a GPU error ends the process with
// status 1.
void run_assignments(mystuff_t *mystuff);
