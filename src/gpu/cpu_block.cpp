// The threads of a block are fibers on one worker. A fiber carries threads
// one after another until the one it runs reaches a barrier; that thread
// keeps the fiber while it waits, and a fresh one carries on with the next
// thread. A kernel without barriers therefore runs the whole block on a
// single fiber as a plain loop, and one with barriers gets a fiber per thread.
//
// Once every thread waits or has finished, the worker releases what it can:
// each group of lanes of a warp whose non-finished members all wait at
// __syncwarp with the same mask (finished lanes take no part, as on the
// device), else the whole block when every thread waits at __syncthreads.
// When nothing can be released the threads disagree on their barriers,
// which would hang or corrupt a device: the process ends with a message.
#include "gpu/cpu_block.h"

#include "gpu/cpu_fiber_stack.h"
#include "gpu/cpu_limits.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <boost/context/fiber.hpp>

__thread uint3 threadIdx;
__thread uint3 blockIdx;
__thread dim3 blockDim;
__thread dim3 gridDim;

namespace {

namespace context = boost::context;

enum class thread_state : unsigned char { running, at_warp_barrier, at_block_barrier, finished };

struct block_thread {
  context::fiber fiber;  // holds the thread while it waits at a barrier
  unsigned warp_mask;    // the mask of the __syncwarp it waits at
  thread_state state;
};

// Why a fiber handed control back to its worker.
enum class fiber_event { thread_waits, idle };

// A worker's fibers, their stacks and the state of the block it runs; made
// on the worker's first block and reused for every later one.
struct block_worker {
  std::vector<cpu_fiber_stack> stacks;
  std::vector<context::fiber> idle_fibers;
  std::vector<block_thread> threads;
  std::vector<unsigned> released;
  context::fiber scheduler;  // the worker's own context while a fiber runs
  const cpu_thread_body *body = nullptr;
  unsigned thread_count = 0;
  unsigned next_unstarted = 0;
  unsigned current = 0;  // linear index of the running thread
  unsigned at_warp_barrier = 0;
  unsigned at_block_barrier = 0;
  unsigned finished = 0;
  fiber_event event = fiber_event::idle;
  bool stopping = false;

  ~block_worker();
};

// The worker whose block is running on this thread, null outside kernels.
__thread block_worker *running_worker;

uint3 thread_index(unsigned linear)
{
  if (blockDim.y == 1 && blockDim.z == 1) return {linear, 0, 0};
  const unsigned row = linear / blockDim.x;
  return {linear % blockDim.x, row % blockDim.y, row / blockDim.y};
}

void enter_thread(block_worker &worker, unsigned linear)
{
  worker.current = linear;
  worker.threads[linear].state = thread_state::running;
  threadIdx = thread_index(linear);
}

context::fiber carry_threads(block_worker &worker, context::fiber &&scheduler)
{
  worker.scheduler = std::move(scheduler);
  while (!worker.stopping) {
    while (worker.next_unstarted < worker.thread_count) {
      const unsigned linear = worker.next_unstarted++;
      enter_thread(worker, linear);
      (*worker.body)();
      worker.threads[linear].state = thread_state::finished;
      ++worker.finished;
    }
    worker.event = fiber_event::idle;
    worker.scheduler = std::move(worker.scheduler).resume();
  }
  return std::move(worker.scheduler);
}

block_worker::~block_worker()
{
  stopping = true;
  for (context::fiber &fiber : idle_fibers) std::move(fiber).resume();
  for (cpu_fiber_stack &stack : stacks) cpu_fiber_stack_unmap(&stack);
}

context::fiber take_idle_fiber(block_worker &worker)
{
  if (!worker.idle_fibers.empty()) {
    context::fiber fiber = std::move(worker.idle_fibers.back());
    worker.idle_fibers.pop_back();
    return fiber;
  }
  worker.stacks.push_back(cpu_fiber_stack_map());
  const boost::context::stack_context stack = worker.stacks.back().context;
  return context::fiber(std::allocator_arg, context::preallocated(stack.sp, stack.size, stack),
                        cpu_fiber_stack_keeper{}, [&worker](context::fiber &&scheduler) {
                          return carry_threads(worker, std::move(scheduler));
                        });
}

// Runs a fiber until it hands back control, and files it by the reason.
void switch_to(block_worker &worker, context::fiber &&fiber)
{
  context::fiber back = std::move(fiber).resume();
  if (worker.event == fiber_event::thread_waits) {
    worker.threads[worker.current].fiber = std::move(back);
  } else {
    worker.idle_fibers.push_back(std::move(back));
  }
}

// The lanes whose __syncwarp must meet that of the waiting `lane`.
unsigned warp_group(const block_worker &worker, unsigned warp_base, unsigned present, unsigned lane)
{
  unsigned group = worker.threads[warp_base + lane].warp_mask & present;
  for (unsigned other = 0; other < cpu_warp_size; ++other) {
    if (worker.threads[warp_base + other].state == thread_state::finished) group &= ~(1u << other);
  }
  return group;
}

// The member of the group that keeps the waiting `lane` from going on, or
// cpu_warp_size when there is none.
unsigned warp_group_blocker(const block_worker &worker, unsigned warp_base, unsigned present,
                            unsigned lane)
{
  const unsigned group = warp_group(worker, warp_base, present, lane);
  const unsigned mask = worker.threads[warp_base + lane].warp_mask & present;
  for (unsigned other = 0; other < cpu_warp_size; ++other) {
    if (!(group >> other & 1)) continue;
    const block_thread &thread = worker.threads[warp_base + other];
    if (thread.state != thread_state::at_warp_barrier || (thread.warp_mask & present) != mask)
      return other;
  }
  return cpu_warp_size;
}

unsigned present_lanes(const block_worker &worker, unsigned warp_base)
{
  const unsigned lanes = worker.thread_count - warp_base;
  return lanes >= cpu_warp_size ? ~0u : (1u << lanes) - 1;
}

bool release_warp_groups(block_worker &worker)
{
  worker.released.clear();
  if (worker.at_warp_barrier == 0) return false;
  for (unsigned base = 0; base < worker.thread_count; base += cpu_warp_size) {
    const unsigned present = present_lanes(worker, base);
    for (unsigned lane = 0; lane < cpu_warp_size && (present >> lane & 1); ++lane) {
      if (worker.threads[base + lane].state != thread_state::at_warp_barrier) continue;
      if (warp_group_blocker(worker, base, present, lane) != cpu_warp_size) continue;
      worker.released.push_back(base + lane);
    }
  }
  // A released thread turns running only when it is resumed, so the members
  // of a group all see each other still waiting while they are judged.
  worker.at_warp_barrier -= static_cast<unsigned>(worker.released.size());
  return !worker.released.empty();
}

bool release_block_barrier(block_worker &worker)
{
  if (worker.at_block_barrier != worker.thread_count) return false;
  worker.at_block_barrier = 0;
  for (unsigned linear = 0; linear < worker.thread_count; ++linear) worker.released.push_back(linear);
  return true;
}

// What a thread is doing, for the fault message.
void describe(char *text, size_t size, const block_worker &worker, unsigned linear)
{
  const uint3 index = thread_index(linear);
  const block_thread &thread = worker.threads[linear];
  int length = std::snprintf(text, size, "thread (%u,%u,%u) ", index.x, index.y, index.z);
  text += length;
  size -= static_cast<size_t>(length);
  switch (thread.state) {
    case thread_state::at_warp_barrier:
      std::snprintf(text, size, "waits at __syncwarp(0x%08x)", thread.warp_mask);
      break;
    case thread_state::at_block_barrier: std::snprintf(text, size, "waits at __syncthreads()"); break;
    case thread_state::finished: std::snprintf(text, size, "has finished"); break;
    case thread_state::running: std::snprintf(text, size, "runs"); break;
  }
}

[[noreturn]] void kernel_fault(const char *what)
{
  std::fprintf(stderr, "ruzo: kernel fault in block (%u,%u,%u): %s\n", blockIdx.x, blockIdx.y,
               blockIdx.z, what);
  std::abort();
}

[[noreturn]] void report_disagreement(const block_worker &worker, unsigned waiter, unsigned other)
{
  char waiter_text[80];
  char other_text[80];
  describe(waiter_text, sizeof waiter_text, worker, waiter);
  describe(other_text, sizeof other_text, worker, other);
  char what[256];
  std::snprintf(what, sizeof what, "the threads disagree on their barriers: %s while %s",
                waiter_text, other_text);
  kernel_fault(what);
}

// Every thread waits or has finished and none can go on: names one that
// waits and one that it waits for in vain.
[[noreturn]] void report_disagreement(const block_worker &worker)
{
  const unsigned count = worker.thread_count;
  for (unsigned base = 0; base < count; base += cpu_warp_size) {
    const unsigned present = present_lanes(worker, base);
    for (unsigned lane = 0; lane < cpu_warp_size && (present >> lane & 1); ++lane) {
      if (worker.threads[base + lane].state != thread_state::at_warp_barrier) continue;
      report_disagreement(worker, base + lane, base + warp_group_blocker(worker, base, present, lane));
    }
  }
  // No one waits at __syncwarp, so some wait at __syncthreads and the rest have finished.
  unsigned waiting = 0;
  while (worker.threads[waiting].state != thread_state::at_block_barrier) ++waiting;
  unsigned finished = 0;
  while (worker.threads[finished].state != thread_state::finished) ++finished;
  report_disagreement(worker, waiting, finished);
}

block_worker &this_worker()
{
  static thread_local block_worker worker;
  return worker;
}

void wait_at_barrier(thread_state state, unsigned warp_mask, const char *name)
{
  block_worker *worker = running_worker;
  if (worker == nullptr) {
    std::fprintf(stderr, "ruzo: %s called outside a kernel\n", name);
    std::abort();
  }
  block_thread &thread = worker->threads[worker->current];
  thread.state = state;
  thread.warp_mask = warp_mask;
  ++(state == thread_state::at_block_barrier ? worker->at_block_barrier : worker->at_warp_barrier);
  worker->event = fiber_event::thread_waits;
  worker->scheduler = std::move(worker->scheduler).resume();
}

}  // namespace

void __syncthreads() { wait_at_barrier(thread_state::at_block_barrier, 0, "__syncthreads"); }

void __syncwarp(unsigned mask)
{
  const block_worker *worker = running_worker;
  if (worker != nullptr && !(mask >> (worker->current % cpu_warp_size) & 1)) {
    const uint3 index = threadIdx;
    char what[128];
    std::snprintf(what, sizeof what,
                  "thread (%u,%u,%u) calls __syncwarp(0x%08x), whose mask leaves out its own lane",
                  index.x, index.y, index.z, mask);
    kernel_fault(what);
  }
  wait_at_barrier(thread_state::at_warp_barrier, mask, "__syncwarp");
}

void cpu_block_run(const cpu_thread_body &body, dim3 grid, dim3 block, uint3 block_index)
{
  block_worker &worker = this_worker();
  const unsigned count = block.x * block.y * block.z;
  if (worker.threads.size() < count) worker.threads.resize(count);
  worker.body = &body;
  worker.thread_count = count;
  worker.next_unstarted = 0;
  worker.at_warp_barrier = 0;
  worker.at_block_barrier = 0;
  worker.finished = 0;
  gridDim = grid;
  blockDim = block;
  blockIdx = block_index;
  running_worker = &worker;

  while (worker.next_unstarted < count) switch_to(worker, take_idle_fiber(worker));
  while (worker.finished < count) {
    if (!release_warp_groups(worker) && !release_block_barrier(worker)) report_disagreement(worker);
    for (unsigned linear : worker.released) {
      enter_thread(worker, linear);
      switch_to(worker, std::move(worker.threads[linear].fiber));
    }
  }
  running_worker = nullptr;
}

bool cpu_block_running() { return running_worker != nullptr; }
