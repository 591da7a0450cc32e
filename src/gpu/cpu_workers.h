// How many worker threads the CPU executor runs: the number set from the
// command line, else RUZO_CPU_THREADS when it holds a number from 1 to
// cpu_worker_limit, else the CPUs the process may run on (its affinity
// mask, as nproc counts them). A RUZO_CPU_THREADS that is set but not such a
// number is named in a warning with the count used instead.
#pragma once

#include "gpu/runtime.h"

constexpr int cpu_worker_limit = GPU_WORKER_THREADS_MAX;

int cpu_worker_count();
// Sets the count before its first use; false when it is in use already.
bool cpu_set_worker_count(int workers);
