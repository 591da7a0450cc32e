// When the threads of a block may leave their barriers. The executor calls
// this once every thread waits or has finished.
//
// __syncthreads: every thread of the block waits at one.
// __syncwarp: a group of lanes of a warp (32 consecutive threads) leaves
// when every lane its mask names has either finished (finished lanes take no
// part, as on the device; neither do lanes past the end of the block) or
// waits at __syncwarp with the same mask.
// Threads that can never leave disagree on their barriers: a kernel fault.
#pragma once

#include "gpu/device.h"

#include <vector>

enum class cpu_thread_state : unsigned char {
  running,
  at_warp_barrier,
  at_block_barrier,
  finished
};

// Per thread of the block, by linear index.
struct cpu_block_threads {
  std::vector<cpu_thread_state> state;
  std::vector<unsigned> warp_mask;  // of the __syncwarp a thread waits at
  unsigned count;
  unsigned at_warp_barrier;
  unsigned at_block_barrier;
  unsigned finished;
};

void cpu_block_threads_reset(cpu_block_threads *threads, unsigned count);

// Appends the linear indices of the threads that may go on to *released,
// lowest first, and counts them out of their barriers; ends the process
// with a message naming two disagreeing threads when none may.
void cpu_release_next(cpu_block_threads &threads, std::vector<unsigned> *released);

// The index of linear thread `linear` in a block of shape `block`.
inline uint3 cpu_thread_index(dim3 block, unsigned linear)
{
  if (block.y == 1 && block.z == 1) return {linear, 0, 0};
  const unsigned row = linear / block.x;
  return {linear % block.x, row % block.y, row / block.y};
}

// Ends the process: "ruzo: kernel fault in block (x,y,z): <what>".
[[noreturn]] void cpu_kernel_fault(const char *what);
