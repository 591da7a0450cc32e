// ruzo --estimate: the work of the worktodo file, line by line and bit
// level by bit level, with the time it will take on this device, before any
// of it is started.
#pragma once

#include "driver/exit_status.h"
#include "run/mystuff.h"

// Reads the worktodo file as a run would (the settings already read, the
// device open) and prints the estimate of each runnable line's levels and
// the total. Writes no file. EXIT_STATUS_NO_WORK when the file holds no
// runnable line, EXIT_STATUS_DEVICE_ERROR when a measurement failed.
exit_status_t run_estimate(mystuff_t *mystuff);
