#include "gpu/cpu_barrier_rules.h"

#include "gpu/cpu_limits.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The lanes of one warp, as bit sets.
struct warp_lanes {
  unsigned base;      // linear index of lane 0
  unsigned present;   // lanes the block has
  unsigned waiting;   // lanes at __syncwarp
  unsigned finished;
};

warp_lanes lanes_of(const cpu_block_threads &threads, unsigned base)
{
  const unsigned count = threads.count - base;
  warp_lanes lanes{base, count >= cpu_warp_size ? ~0u : (1u << count) - 1, 0, 0};
  for (unsigned lane = 0; lane < cpu_warp_size && (lanes.present >> lane & 1); ++lane) {
    const cpu_thread_state state = threads.state[base + lane];
    if (state == cpu_thread_state::at_warp_barrier) lanes.waiting |= 1u << lane;
    if (state == cpu_thread_state::finished) lanes.finished |= 1u << lane;
  }
  return lanes;
}

unsigned lowest(unsigned lanes) { return static_cast<unsigned>(__builtin_ctz(lanes)); }

// For lanes waiting with `mask` (cut to the present lanes): the first lane
// they wait for in vain, or cpu_warp_size when they may all go on.
unsigned group_blocker(const cpu_block_threads &threads, const warp_lanes &lanes, unsigned mask)
{
  const unsigned members = mask & ~lanes.finished;
  if (members & ~lanes.waiting) return lowest(members & ~lanes.waiting);
  for (unsigned rest = members; rest != 0; rest &= rest - 1) {
    const unsigned lane = lowest(rest);
    if ((threads.warp_mask[lanes.base + lane] & lanes.present) != mask) return lane;
  }
  return cpu_warp_size;
}

// The lanes of the warp that may leave their __syncwarp.
unsigned releasable_lanes(const cpu_block_threads &threads, const warp_lanes &lanes)
{
  unsigned releasable = 0;
  unsigned pending = lanes.waiting;
  while (pending != 0) {
    const unsigned mask = threads.warp_mask[lanes.base + lowest(pending)] & lanes.present;
    // Every waiting lane is in its own mask, so a group that may go on is
    // exactly the waiting lanes of its mask.
    if (group_blocker(threads, lanes, mask) == cpu_warp_size) releasable |= mask & lanes.waiting;
    for (unsigned rest = pending; rest != 0; rest &= rest - 1) {
      const unsigned lane = lowest(rest);
      if ((threads.warp_mask[lanes.base + lane] & lanes.present) == mask) pending &= ~(1u << lane);
    }
  }
  return releasable;
}

void describe(char *text, size_t size, const cpu_block_threads &threads, unsigned linear)
{
  const uint3 index = cpu_thread_index(blockDim, linear);
  const int length = std::snprintf(text, size, "thread (%u,%u,%u) ", index.x, index.y, index.z);
  text += length;
  size -= static_cast<size_t>(length);
  switch (threads.state[linear]) {
    case cpu_thread_state::at_warp_barrier:
      std::snprintf(text, size, "waits at __syncwarp(0x%08x)", threads.warp_mask[linear]);
      break;
    case cpu_thread_state::at_block_barrier:
      std::snprintf(text, size, "waits at __syncthreads()");
      break;
    case cpu_thread_state::finished: std::snprintf(text, size, "has finished"); break;
    case cpu_thread_state::running: std::snprintf(text, size, "runs"); break;
  }
}

[[noreturn]] void report_disagreement(const cpu_block_threads &threads, unsigned waiter,
                                      unsigned other)
{
  char waiter_text[80];
  char other_text[80];
  describe(waiter_text, sizeof waiter_text, threads, waiter);
  describe(other_text, sizeof other_text, threads, other);
  char what[256];
  std::snprintf(what, sizeof what, "the threads disagree on their barriers: %s while %s",
                waiter_text, other_text);
  cpu_kernel_fault(what);
}

// No thread may go on: names one that waits and one it waits for in vain.
[[noreturn]] void report_disagreement(const cpu_block_threads &threads)
{
  for (unsigned base = 0; base < threads.count; base += cpu_warp_size) {
    const warp_lanes lanes = lanes_of(threads, base);
    if (lanes.waiting == 0) continue;
    const unsigned lane = lowest(lanes.waiting);
    const unsigned mask = threads.warp_mask[base + lane] & lanes.present;
    report_disagreement(threads, base + lane, base + group_blocker(threads, lanes, mask));
  }
  // No one waits at __syncwarp, so some wait at __syncthreads and the rest have finished.
  unsigned waiting = 0;
  while (threads.state[waiting] != cpu_thread_state::at_block_barrier) ++waiting;
  unsigned finished = 0;
  while (threads.state[finished] != cpu_thread_state::finished) ++finished;
  report_disagreement(threads, waiting, finished);
}

}  // namespace

void cpu_block_threads_reset(cpu_block_threads *threads, unsigned count)
{
  if (threads->state.size() < count) {
    threads->state.resize(count);
    threads->warp_mask.resize(count);
  }
  threads->count = count;
  threads->at_warp_barrier = 0;
  threads->at_block_barrier = 0;
  threads->finished = 0;
}

void cpu_release_next(cpu_block_threads &threads, std::vector<unsigned> *released)
{
  released->clear();
  if (threads.at_warp_barrier > 0) {
    for (unsigned base = 0; base < threads.count; base += cpu_warp_size) {
      const warp_lanes lanes = lanes_of(threads, base);
      if (lanes.waiting == 0) continue;
      for (unsigned rest = releasable_lanes(threads, lanes); rest != 0; rest &= rest - 1)
        released->push_back(base + lowest(rest));
    }
    threads.at_warp_barrier -= static_cast<unsigned>(released->size());
    if (!released->empty()) return;
  }
  if (threads.at_block_barrier == threads.count) {
    threads.at_block_barrier = 0;
    for (unsigned linear = 0; linear < threads.count; ++linear) released->push_back(linear);
    return;
  }
  report_disagreement(threads);
}

void cpu_kernel_fault(const char *what)
{
  std::fprintf(stderr, "ruzo: kernel fault in block (%u,%u,%u): %s\n", blockIdx.x, blockIdx.y,
               blockIdx.z, what);
  std::abort();
}
