// How many worker threads the CPU executor runs: every hardware thread, or
// RUZO_CPU_THREADS when it holds a positive number.
#pragma once

int cpu_worker_count();
