// The CPU executor's worker threads: the launching thread (worker 0) and
// cpu_worker_count() - 1 pool threads, started on first use and kept.
// Between launches a worker spins briefly, since launches come in quick
// succession, then sleeps until the next one.
#pragma once

// Runs task(context, worker) on the calling thread as worker 0 and on every
// pool thread that joins in time, and returns when every call has returned.
// The calls share out the work among themselves, so a task must return once
// no work is left; a worker that comes late, after the caller's own call has
// returned, is not waited for and does not call the task. Workers that spin
// join by themselves; sleeping ones are woken when wake_sleepers is set, or
// later by cpu_worker_pool_wake.
void cpu_worker_pool_run(void (*task)(void *context, int worker), void *context,
                         bool wake_sleepers);

// Wakes the sleeping workers so that they join the running launch. Cheap
// when none sleeps.
void cpu_worker_pool_wake();
