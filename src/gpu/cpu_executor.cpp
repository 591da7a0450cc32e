// Launches on the CPU: the blocks of a grid go to the workers through a
// shared counter, each block runs whole on the worker that took it, workers
// with no block left to start run items that running blocks share
// (cpu_share_items.h), and the launch returns when the last block is done.
#include "gpu/cpu_block.h"
#include "gpu/cpu_item_helpers.h"
#include "gpu/cpu_last_error.h"
#include "gpu/cpu_limits.h"
#include "gpu/cpu_worker_pool.h"
#include "gpu/cpu_workers.h"
#include "gpu/launch.h"
#include "gpu/runtime.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// A worker takes a share of the blocks still untaken, so the shared counter
// is touched a few dozen times per worker however small the blocks are,
// while the last takes are single blocks that even out the end of the grid.
constexpr unsigned long long shares_per_worker = 4;

struct grid_launch {
  const cpu_thread_body *body;
  dim3 grid;
  dim3 block;
  unsigned long long block_count;
  unsigned long long share_divisor;  // workers * shares_per_worker
  alignas(64) std::atomic<unsigned long long> next_block;
  alignas(64) std::atomic<unsigned long long> blocks_done;
};

// Every launch fits, since larger ones are refused; a block's threads all
// run on one worker, so one buffer per worker serves every block.
alignas(64) __thread unsigned char dynamic_shared[cpu_max_dynamic_shared_bytes];

int launch_error(dim3 grid, dim3 block, size_t shared_bytes)
{
  const unsigned long long threads = 1ull * block.x * block.y * block.z;
  if (threads == 0 || threads > cpu_max_threads_per_block) return gpu_error_invalid_configuration;
  if (block.z > cpu_max_block_dim_z) return gpu_error_invalid_configuration;
  if (grid.x == 0 || grid.y == 0 || grid.z == 0) return gpu_error_invalid_configuration;
  if (grid.x > cpu_max_grid_dim_x || grid.y > cpu_max_grid_dim_yz || grid.z > cpu_max_grid_dim_yz)
    return gpu_error_invalid_configuration;
  if (shared_bytes > cpu_max_dynamic_shared_bytes) return gpu_error_invalid_configuration;
  return gpu_success;
}

// The launch the calling worker takes part in.
__thread const grid_launch *joined_launch;

uint3 block_index(dim3 grid, unsigned long long linear)
{
  const unsigned long long row = linear / grid.x;
  return {static_cast<unsigned>(linear % grid.x), static_cast<unsigned>(row % grid.y),
          static_cast<unsigned>(row / grid.y)};
}

void run_blocks(grid_launch &launch)
{
  unsigned long long first = launch.next_block.load(std::memory_order_relaxed);
  for (;;) {
    if (first >= launch.block_count) return;
    const unsigned long long take =
        std::max(1ull, (launch.block_count - first) / launch.share_divisor);
    if (!launch.next_block.compare_exchange_weak(first, first + take, std::memory_order_relaxed))
      continue;
    for (unsigned long long block = first; block < first + take; ++block)
      cpu_block_run(*launch.body, launch.grid, launch.block, block_index(launch.grid, block));
    // The last block done lets the idle workers go.
    if (launch.blocks_done.fetch_add(take, std::memory_order_acq_rel) + take == launch.block_count)
      cpu_items_announce();
    first = launch.next_block.load(std::memory_order_relaxed);
  }
}

// Every worker's task: blocks while any is left to start, then the items of
// the blocks still running, until the last block is done. Looking at the
// event count before looking for work means that an offer or the end of the
// launch that comes after the look ends the wait.
void take_part(void *context, int worker)
{
  grid_launch &launch = *static_cast<grid_launch *>(context);
  joined_launch = &launch;
  cpu_items_join(worker);
  run_blocks(launch);
  for (;;) {
    const unsigned seen = cpu_items_events();
    if (launch.blocks_done.load(std::memory_order_acquire) == launch.block_count) break;
    if (!cpu_items_help(worker)) cpu_items_wait(seen);
  }
  cpu_items_leave();
  joined_launch = nullptr;
}

}  // namespace

bool cpu_launch_has_blocks_to_take()
{
  const grid_launch *launch = joined_launch;
  return launch != nullptr && launch->next_block.load(std::memory_order_relaxed) < launch->block_count;
}

void *cpu_dynamic_shared() { return dynamic_shared; }

void cpu_launch(dim3 grid, dim3 block, size_t shared_bytes, cpu_thread_body body)
{
  const int error = launch_error(grid, block, shared_bytes);
  if (error != gpu_success) {
    cpu_set_last_error(error);
    return;
  }
  if (cpu_block_running()) {
    std::fprintf(stderr, "ruzo: a kernel launched a kernel, which the CPU executor cannot run\n");
    std::abort();
  }
  // The workers serve one launch at a time.
  static std::mutex launches;
  std::lock_guard<std::mutex> lock(launches);
  const unsigned long long blocks = 1ull * grid.x * grid.y * grid.z;
  const unsigned long long workers = static_cast<unsigned long long>(cpu_worker_count());
  grid_launch launch{&body, grid, block, blocks, workers * shares_per_worker, {0}, {0}};
  // Workers asleep are woken for a single block only if it shares items.
  cpu_worker_pool_run(take_part, &launch, blocks > 1);
}
