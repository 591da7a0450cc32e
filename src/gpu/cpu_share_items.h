// A block's work split into independent items that idle workers of the same
// launch may run. Kernel code on the cpu build calls it from one thread of a
// block; what run() does must not depend on the thread or block indices,
// shared memory or barriers, since it may run on another worker.
#pragma once

// Calls run(context, item) exactly once for every item 0 .. items - 1, on
// the calling thread and on workers that have no block left to run, and
// returns when every call has returned; their writes are then visible to the
// caller. Outside a launch, or with one worker, the caller runs them all.
void cpu_share_items(unsigned items, void (*run)(void *context, unsigned item), void *context);
