// The CPU executor's worker threads: the launching thread and
// cpu_worker_count() - 1 pool threads, started on first use and kept.
// Between launches a worker spins briefly, since launches come in quick
// succession, then sleeps until the next one.
#pragma once

// Runs task(context) on the calling thread and on up to participants - 1
// workers at once, and returns when every call has returned. The calls share
// out the work among themselves, so a task must return once no work is left;
// a worker that comes late, after the caller's own call has returned, is not
// waited for and does not call the task.
void cpu_worker_pool_run(int participants, void (*task)(void *), void *context);
