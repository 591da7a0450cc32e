// Launches on the CPU: the blocks of a grid go to the workers in runs,
// each block runs whole on the worker that took it, workers with no block
// left to start run items that running blocks share (cpu_share_items.h),
// and the launch returns when the last block is done. A host thread that
// runs classes of its own runs its launches alone, block after block.
#include "gpu/cpu_block.h"
#include "gpu/cpu_fault_injection.h"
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
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A grid of many blocks is cut into one run of neighbouring blocks per
// worker, the same run for the same worker at every launch of that grid: the
// class set-up and the sieve launch one block per table row, so each worker
// finds the rows it wrote at the class before still in its own cache. A
// worker takes its run first, then takes from the others' runs where they
// are not done. A grid of fewer than two blocks per worker is one run for
// all. Each take is a quarter of a worker's part of what its run has left,
// so a run's counter is touched a few times per worker however small the
// blocks are, while the last takes are single blocks that even out the end
// of the grid.
constexpr unsigned long long takes_per_worker = 4;

struct alignas(64) block_run {
  std::atomic<unsigned long long> next;
  unsigned long long end;
};

struct grid_launch {
  const cpu_thread_body *body;
  dim3 grid;
  dim3 block;
  unsigned long long block_count;
  block_run *runs;
  int run_count;
  unsigned long long take_divisor;  // takes_per_worker * workers per run
  alignas(64) std::atomic<unsigned long long> blocks_done;
};

// Every launch fits, since larger ones are refused; a block's threads all
// run on one worker, so one buffer per worker serves every block.
alignas(64) __thread unsigned char dynamic_shared[cpu_max_shared_bytes];

int launch_error(dim3 grid, dim3 block, size_t shared_bytes, size_t static_shared_bytes)
{
  const unsigned long long threads = 1ull * block.x * block.y * block.z;
  if (threads == 0 || threads > cpu_max_threads_per_block) return gpu_error_invalid_configuration;
  if (block.z > cpu_max_block_dim_z) return gpu_error_invalid_configuration;
  if (grid.x == 0 || grid.y == 0 || grid.z == 0) return gpu_error_invalid_configuration;
  if (grid.x > cpu_max_grid_dim_x || grid.y > cpu_max_grid_dim_yz || grid.z > cpu_max_grid_dim_yz)
    return gpu_error_invalid_configuration;
  if (static_shared_bytes > cpu_max_shared_bytes || shared_bytes > cpu_max_shared_bytes - static_shared_bytes)
    return gpu_error_invalid_configuration;
  return gpu_success;
}

// The static shared memory declared for each kernel, written while statics
// are initialised and only read from then on.
struct static_shared_entry {
  const void *kernel;
  size_t bytes;
};

std::vector<static_shared_entry> &static_shared_entries()
{
  static std::vector<static_shared_entry> entries;
  return entries;
}

// The launch the calling worker takes part in.
__thread const grid_launch *joined_launch;

// Set on a host thread whose launches run on it alone, beside those of other
// such threads (gpu_launch_on_this_thread).
__thread bool launches_stay_here;

uint3 block_index(dim3 grid, unsigned long long linear)
{
  const unsigned long long row = linear / grid.x;
  return {static_cast<unsigned>(linear % grid.x), static_cast<unsigned>(row % grid.y),
          static_cast<unsigned>(row / grid.y)};
}

// The first block of run r of `runs`; blocks r / runs, taken apart so that
// no product overflows.
unsigned long long run_start(unsigned long long blocks, int r, int runs)
{
  const unsigned long long n = static_cast<unsigned long long>(runs), i = static_cast<unsigned long long>(r);
  return blocks / n * i + blocks % n * i / n;
}

// Runs blocks of `run` until none is left to take; `alone` as cpu_block_run
// learns it from the worker's blocks of the launch.
void run_blocks_of(grid_launch &launch, block_run &run, bool &alone)
{
  unsigned long long first = run.next.load(std::memory_order_relaxed);
  while (first < run.end) {
    const unsigned long long take = std::max(1ull, (run.end - first) / launch.take_divisor);
    if (!run.next.compare_exchange_weak(first, first + take, std::memory_order_relaxed)) continue;
    for (unsigned long long block = first; block < first + take; ++block)
      alone = cpu_block_run(*launch.body, launch.grid, launch.block, block_index(launch.grid, block), alone);
    // The last block done lets the idle workers go.
    if (launch.blocks_done.fetch_add(take, std::memory_order_acq_rel) + take == launch.block_count)
      cpu_items_announce();
    first = run.next.load(std::memory_order_relaxed);
  }
}

// The worker's own run, then the others' in turn.
void run_blocks(grid_launch &launch, int worker)
{
  bool alone = false;
  for (int i = 0; i < launch.run_count; ++i)
    run_blocks_of(launch, launch.runs[(worker + i) % launch.run_count], alone);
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
  run_blocks(launch, worker);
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
  if (launch == nullptr) return false;
  for (int i = 0; i < launch->run_count; ++i) {
    const block_run &run = launch->runs[i];
    if (run.next.load(std::memory_order_relaxed) < run.end) return true;
  }
  return false;
}

int cpu_launch_workers() { return launches_stay_here ? 1 : cpu_worker_count(); }

void *cpu_dynamic_shared() { return dynamic_shared; }

void cpu_launch_on_this_thread() { launches_stay_here = true; }

int cpu_declare_static_shared_bytes(const void *kernel, size_t bytes)
{
  static_shared_entries().push_back({kernel, bytes});
  return 0;
}

size_t cpu_static_shared_bytes(const void *kernel)
{
  for (const static_shared_entry &entry : static_shared_entries())
    if (entry.kernel == kernel) return entry.bytes;
  return 0;
}

int cpu_allow_dynamic_shared(size_t static_shared_bytes, size_t bytes)
{
  if (static_shared_bytes <= cpu_max_shared_bytes && bytes <= cpu_max_shared_bytes - static_shared_bytes)
    return gpu_success;
  cpu_set_last_error(gpu_error_invalid_value);
  return gpu_error_invalid_value;
}

void cpu_launch(dim3 grid, dim3 block, size_t shared_bytes, size_t static_shared_bytes, cpu_thread_body body)
{
  int error = cpu_fault_check(cpu_fault_launch);
  if (error == gpu_success) error = launch_error(grid, block, shared_bytes, static_shared_bytes);
  if (error != gpu_success) {
    cpu_set_last_error(error);
    return;
  }
  if (cpu_block_running()) {
    std::fprintf(stderr, "ruzo: a kernel launched a kernel, which the CPU executor cannot run\n");
    std::abort();
  }
  const unsigned long long blocks = 1ull * grid.x * grid.y * grid.z;
  if (launches_stay_here) {
    bool alone = false;
    for (unsigned long long b = 0; b < blocks; ++b) {
      alone = cpu_block_run(body, grid, block, block_index(grid, b), alone);
    }
    return;
  }
  // The workers serve one launch at a time.
  static std::mutex launches;
  std::lock_guard<std::mutex> lock(launches);
  const int workers = cpu_worker_count();
  static const std::unique_ptr<block_run[]> runs(new block_run[workers]);
  const int run_count = blocks >= 2ull * workers ? workers : 1;
  for (int r = 0; r < run_count; ++r) {
    runs[r].next.store(run_start(blocks, r, run_count), std::memory_order_relaxed);
    runs[r].end = run_start(blocks, r + 1, run_count);
  }
  const unsigned long long take_divisor = takes_per_worker * static_cast<unsigned long long>(workers / run_count);
  grid_launch launch{&body, grid, block, blocks, runs.get(), run_count, take_divisor, {0}};
  // Workers asleep are woken for a single block only if it shares items.
  cpu_worker_pool_run(take_part, &launch, blocks > 1);
}
