// The threads of a block are fibers on one worker. A fiber carries threads
// one after another until the one it runs reaches a barrier; that thread
// keeps the fiber while it waits, and another fiber carries on with the next
// thread. A kernel without barriers therefore runs the whole block on one
// fiber as a plain loop; one with barriers gets a fiber per thread.
//
// A thread that waits, or a fiber whose threads are done, passes the worker
// straight to the next thread to run, so a barrier costs one switch per
// thread. Once every thread waits or has finished, the rules of
// cpu_barrier_rules.h release the next group, or name the threads that
// disagree, and the process ends: a device would hang or corrupt the block.
#include "gpu/cpu_block.h"

#include "gpu/cpu_barrier_rules.h"
#include "gpu/cpu_fiber_sanitizer.h"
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

// A suspended context; for the sanitizers it carries the stack it is on.
struct parked_fiber : cpu_fiber_marks {
  context::fiber fiber;
};

struct fiber_stack {
  cpu_fiber_stack stack;
  cpu_fiber_context context;  // as the sanitizers see it
};

// A worker's fibers, their stacks and the state of the block it runs; made
// on the worker's first block and reused for every later one.
struct block_worker {
  std::vector<std::unique_ptr<fiber_stack>> stacks;  // each record stays in place
  std::vector<parked_fiber> idle_fibers;
  std::vector<parked_fiber> waiting_fibers;  // per thread, while it waits
  cpu_block_threads threads;
  std::vector<unsigned> released;
  size_t next_released = 0;
  parked_fiber own_context;  // the worker's, while its block runs on fibers
  cpu_fiber_tracker switches;
  const cpu_thread_body *body = nullptr;
  unsigned next_unstarted = 0;
  unsigned current = 0;  // linear index of the running thread
  bool rest_idle = false;  // the block's kernel asked for thread 0 alone
  bool fiberless = false;  // thread 0 runs on the worker's own stack
  bool stopping = false;

  block_worker() { cpu_fiber_tracker_init(&switches); }
  ~block_worker();
};

constexpr unsigned no_thread = ~0u;

// The worker whose block is running on this thread, null outside kernels.
__thread block_worker *running_worker;

void enter_thread(block_worker &worker, unsigned linear)
{
  worker.current = linear;
  worker.threads.state[linear] = cpu_thread_state::running;
  threadIdx = cpu_thread_index(blockDim, linear);
}

context::fiber carry_threads(block_worker &worker);

parked_fiber take_idle_fiber(block_worker &worker)
{
  if (!worker.idle_fibers.empty()) {
    parked_fiber fiber = std::move(worker.idle_fibers.back());
    worker.idle_fibers.pop_back();
    return fiber;
  }
  worker.stacks.push_back(std::make_unique<fiber_stack>());
  fiber_stack &made = *worker.stacks.back();
  made.stack = cpu_fiber_stack_map();
  const boost::context::stack_context stack = made.stack.context;
  parked_fiber fiber;
  cpu_fiber_context_of_stack(&made.context, &fiber, static_cast<char *>(stack.sp) - stack.size,
                             stack.size);
  fiber.fiber = context::fiber(std::allocator_arg, context::preallocated(stack.sp, stack.size, stack),
                               cpu_fiber_stack_keeper{}, [&worker](context::fiber &&) {
                                 cpu_fiber_switch_finish(&worker.switches);
                                 return carry_threads(worker);
                               });
  return fiber;
}

// Suspends the running context into `keep` and resumes `target`.
void switch_fiber(block_worker &worker, parked_fiber &&target, parked_fiber &keep)
{
  cpu_fiber_switch_start(&worker.switches, &keep, target);
  std::move(target.fiber).resume_with([&keep](context::fiber &&suspended) {
    keep.fiber = std::move(suspended);
    return context::fiber{};
  });
  cpu_fiber_switch_finish(&worker.switches);
}

// The running context has stopped running a thread: `waiter` waits at a
// barrier (no_thread: the context is a fiber whose threads are all done).
// Passes the worker to the next released thread, to a fiber for the next
// unstarted one, or back to the worker once the block is done, releasing
// the next group of threads whenever none is left to run.
void pass_on(block_worker &worker, unsigned waiter)
{
  for (;;) {
    parked_fiber target;
    if (worker.next_released < worker.released.size()) {
      const unsigned next = worker.released[worker.next_released++];
      enter_thread(worker, next);
      if (next == waiter) return;
      target = std::move(worker.waiting_fibers[next]);
    } else if (worker.next_unstarted < worker.threads.count) {
      target = take_idle_fiber(worker);
    } else if (worker.threads.finished == worker.threads.count) {
      target = std::move(worker.own_context);
    } else {
      cpu_release_next(worker.threads, &worker.released);
      worker.next_released = 0;
      continue;
    }
    if (waiter != no_thread) {
      switch_fiber(worker, std::move(target), worker.waiting_fibers[waiter]);
    } else {
      worker.idle_fibers.emplace_back();
      switch_fiber(worker, std::move(target), worker.idle_fibers.back());
    }
    return;
  }
}

void finish_unstarted(block_worker &worker)
{
  cpu_block_threads &threads = worker.threads;
  for (unsigned linear = worker.next_unstarted; linear < threads.count; ++linear)
    threads.state[linear] = cpu_thread_state::finished;
  threads.finished += threads.count - worker.next_unstarted;
  worker.next_unstarted = threads.count;
}

context::fiber carry_threads(block_worker &worker)
{
  while (!worker.stopping) {
    while (worker.next_unstarted < worker.threads.count) {
      const unsigned linear = worker.next_unstarted++;
      enter_thread(worker, linear);
      (*worker.body)();
      worker.threads.state[linear] = cpu_thread_state::finished;
      ++worker.threads.finished;
      if (worker.rest_idle) finish_unstarted(worker);
    }
    pass_on(worker, no_thread);
  }
  // Returning ends the fiber and resumes the worker.
  cpu_fiber_switch_start(&worker.switches, nullptr, worker.own_context);
  return std::move(worker.own_context.fiber);
}

block_worker::~block_worker()
{
  // Every fiber is idle between blocks; each returns once resumed.
  stopping = true;
  while (!idle_fibers.empty()) {
    parked_fiber fiber = std::move(idle_fibers.back());
    idle_fibers.pop_back();
    switch_fiber(*this, std::move(fiber), own_context);
  }
  for (const std::unique_ptr<fiber_stack> &made : stacks) {
    cpu_fiber_context_release(&made->context);
    cpu_fiber_stack_unmap(&made->stack);
  }
}

block_worker &this_worker()
{
  static thread_local block_worker worker;
  return worker;
}

void wait_at_barrier(cpu_thread_state state, unsigned warp_mask, const char *name)
{
  block_worker *worker = running_worker;
  if (worker == nullptr) {
    std::fprintf(stderr, "ruzo: %s called outside a kernel\n", name);
    std::abort();
  }
  if (worker->rest_idle || worker->fiberless) {
    char what[96];
    std::snprintf(what, sizeof what, "%s in a kernel of block loops alone", name);
    cpu_kernel_fault(what);
  }
  cpu_block_threads &threads = worker->threads;
  const unsigned self = worker->current;
  threads.state[self] = state;
  threads.warp_mask[self] = warp_mask;
  ++(state == cpu_thread_state::at_block_barrier ? threads.at_block_barrier
                                                 : threads.at_warp_barrier);
  pass_on(*worker, self);
}

}  // namespace

void __syncthreads() { wait_at_barrier(cpu_thread_state::at_block_barrier, 0, "__syncthreads"); }

void __syncwarp(unsigned mask)
{
  const block_worker *worker = running_worker;
  if (worker != nullptr && !(mask >> (worker->current % cpu_warp_size) & 1)) {
    const uint3 index = threadIdx;
    char what[128];
    std::snprintf(what, sizeof what,
                  "thread (%u,%u,%u) calls __syncwarp(0x%08x), whose mask leaves out its own lane",
                  index.x, index.y, index.z, mask);
    cpu_kernel_fault(what);
  }
  wait_at_barrier(cpu_thread_state::at_warp_barrier, mask, "__syncwarp");
}

bool cpu_block_run(const cpu_thread_body &body, dim3 grid, dim3 block, uint3 block_index, bool alone)
{
  block_worker &worker = this_worker();
  if (alone) {
    // Thread 0 alone never waits, so it needs no fiber: it runs on the
    // worker's own stack, where a barrier ends the process as on a fiber.
    gridDim = grid;
    blockDim = block;
    blockIdx = block_index;
    running_worker = &worker;
    worker.current = 0;
    worker.rest_idle = false;
    worker.fiberless = true;
    threadIdx = cpu_thread_index(block, 0);
    body();
    worker.fiberless = false;
    running_worker = nullptr;
    // Its other threads would have had code of their own to run.
    if (!worker.rest_idle) {
      cpu_kernel_fault("block loops alone asked for by an earlier block of the launch and not by this one");
    }
    return true;
  }
  const unsigned count = block.x * block.y * block.z;
  cpu_block_threads_reset(&worker.threads, count);
  if (worker.waiting_fibers.size() < count) worker.waiting_fibers.resize(count);
  worker.released.clear();
  worker.next_released = 0;
  worker.body = &body;
  worker.next_unstarted = 0;
  worker.rest_idle = false;
  gridDim = grid;
  blockDim = block;
  blockIdx = block_index;
  running_worker = &worker;
  switch_fiber(worker, take_idle_fiber(worker), worker.own_context);
  running_worker = nullptr;
  return worker.rest_idle;
}

bool cpu_block_running() { return running_worker != nullptr; }

void cpu_block_rest_idle()
{
  block_worker *worker = running_worker;
  if (worker != nullptr && worker->current == 0) worker->rest_idle = true;
}
