// The work of a process: every runnable assignment of the worktodo file,
// one bit level at a time, each retired or shortened when it is done.
#pragma once

#include "driver/exit_status.h"
#include "run/mystuff.h"

// Returns when no runnable assignment is left, a stop was requested, the
// worktodo file could not be updated or the device failed, with the status
// the process ends with.
exit_status_t run_assignments(mystuff_t *mystuff);
