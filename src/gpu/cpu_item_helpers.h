// How the executor's workers take part in cpu_share_items: each worker of a
// launch owns one slot in which the blocks it runs offer their items, and a
// worker without a block takes chunks of items from any slot.
#pragma once

// Until cpu_items_leave, the calling thread is worker `worker` of the
// running launch: the blocks it runs offer their items to the others.
void cpu_items_join(int worker);
void cpu_items_leave();

// Takes a chunk of the items some block offers and runs it; false when no
// block has items left to take.
bool cpu_items_help(int worker);

// A count that grows whenever an idle worker may find something new: items
// offered, or what cpu_items_announce stands for (the executor's: the last
// block of a launch done).
unsigned cpu_items_events();
void cpu_items_announce();
// Waits until the count differs from `seen`: spins for a while, then sleeps.
void cpu_items_wait(unsigned seen);
