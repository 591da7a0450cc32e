// The limits of the device the CPU executor stands in for. The runtime
// reports them and the executor refuses launches beyond them, as a GPU of
// compute capability 5.2 would.
#pragma once

#include <cstddef>

constexpr unsigned cpu_max_threads_per_block = 256;
constexpr unsigned cpu_max_block_dim_z = 64;
constexpr unsigned cpu_max_grid_dim_x = 2147483647u;
constexpr unsigned cpu_max_grid_dim_yz = 65535;
// Static and dynamic shared memory of a block together.
constexpr size_t cpu_max_shared_bytes = 48 * 1024;
constexpr unsigned cpu_warp_size = 32;
