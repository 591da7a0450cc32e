// The CPU executor's worker threads: the launching thread and
// cpu_worker_count() - 1 pool threads, started on first use and kept.
// Between launches a worker spins briefly, since launches come in quick
// succession, then sleeps until the next one.
#pragma once

// Runs task(context) on `participants` threads at once (the caller is one of
// them; at most cpu_worker_count()) and returns when every call has returned.
// The tasks share out the work among themselves.
void cpu_worker_pool_run(int participants, void (*task)(void *), void *context);
