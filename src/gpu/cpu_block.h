// Runs the threads of one block on the calling worker, honouring every
// __syncthreads and __syncwarp of device.h.
#pragma once

#include "gpu/launch.h"

// Returns whether the kernel asked for thread 0 alone (cpu_block_rest_idle).
// A kernel asks in all its blocks or in none, so once one block of a launch
// has, `alone` runs the launch's later blocks as thread 0 alone from the
// start, without the fiber that threads which may wait need.
bool cpu_block_run(const cpu_thread_body &body, dim3 grid, dim3 block, uint3 block_index, bool alone);

// Whether a block is running on the calling thread, i.e. the caller is kernel code.
bool cpu_block_running();

// Whether the launch of the block running on the calling thread still has
// blocks that no worker has taken; false outside a launch.
bool cpu_launch_has_blocks_to_take();

// How many workers share the launches of the calling thread: one on a thread
// whose launches stay on it (cpu_launch_on_this_thread), else all.
int cpu_launch_workers();

// Called by thread 0 of a block: once it has finished, the threads not yet
// started finish without running (see block_loops_only in block_loops.h).
void cpu_block_rest_idle();
