// Block-wide steps of kernel code whose threads meet only at barriers,
// written as loops over the block's threads. On the device every thread runs
// its own index of a step and the barriers are the hardware's. On the cpu
// build thread 0 of the block runs every index of a step in turn and the
// other threads run none, so thread 0 has finished a step for all indices
// before the next begins, and the barriers between steps cost nothing: such
// a block never waits at a barrier and the executor runs it as a plain loop.
#pragma once

#include "gpu/device.h"

#if !defined(__CUDACC__)
#include <algorithm>
#include <vector>

#include "gpu/cpu_block.h"
#include "gpu/cpu_share_items.h"
#endif

// Called first by a kernel whose threads differ only within its block loops:
// outside them every thread computes the same values, and only thread 0
// acts. On the cpu build thread 0 then runs the whole block and the other
// threads are never started, as they would do nothing; such a kernel calls
// no __syncthreads or __syncwarp of its own (the executor ends the process
// if it does).
__device__ __forceinline__ void block_loops_only()
{
#if !defined(__CUDACC__)
  cpu_block_rest_idle();
#endif
}

// body(t) for every thread t of the block.
template <class Body>
__device__ __forceinline__ void block_step(const Body &body)
{
#if defined(__CUDACC__)
  body(threadIdx.x);
#else
  if (threadIdx.x != 0) return;
  const unsigned threads = blockDim.x;
  for (unsigned t = 0; t < threads; ++t) body(t);
#endif
}

// body(first, count) for batches of the block's threads, first .. first +
// count - 1 with count at most Batch, that together cover each thread once:
// on the device every thread is a batch of its own; on the cpu build thread 0
// runs the batches of Batch threads in turn, so that a batch can work in
// vector lanes.
template <unsigned Batch, class Body>
__device__ __forceinline__ void block_batch_step(const Body &body)
{
#if defined(__CUDACC__)
  body(threadIdx.x, 1u);
#else
  if (threadIdx.x != 0) return;
  const unsigned threads = blockDim.x;
  for (unsigned t = 0; t < threads; t += Batch) body(t, std::min(Batch, threads - t));
#endif
}

// Between two steps whose indices meet only within a warp of 32 threads.
__device__ __forceinline__ void warp_step_barrier()
{
#if defined(__CUDACC__)
  __syncwarp();
#endif
}

// Between two steps whose indices meet across the block.
__device__ __forceinline__ void block_step_barrier()
{
#if defined(__CUDACC__)
  __syncthreads();
#endif
}

// body(item) once for every item 0 .. items - 1 of the block: on the device
// thread t takes t, t + blockDim.x, ...; on the cpu build the items are
// shared out by cpu_share_items, so the body may run on another worker. It
// must not read threadIdx or blockIdx nor reach a barrier: whatever it
// needs, it captures.
template <class Body>
__device__ __forceinline__ void block_items(unsigned items, const Body &body)
{
#if defined(__CUDACC__)
  for (unsigned item = threadIdx.x; item < items; item += blockDim.x) body(item);
#else
  if (threadIdx.x != 0) return;
  cpu_share_items(
      items, [](void *context, unsigned item) { (*static_cast<const Body *>(context))(item); },
      const_cast<void *>(static_cast<const void *>(&body)));
#endif
}

// The sum modulo 2^64 of body(item) over the items 0 .. items - 1 of the
// block, shared out as block_items shares them; body must keep to the same
// rules. Each thread gets its share, which the block's threads' shares add
// up to: on the device the sum of its own items, on the cpu build the whole
// sum for thread 0 and 0 for the others. The cpu build keeps one value per
// item and adds them at the end, so that workers sharing the items write no
// common word.
template <class Body>
__device__ __forceinline__ unsigned long long block_items_sum(unsigned items, const Body &body)
{
#if defined(__CUDACC__)
  unsigned long long sum = 0;
  for (unsigned item = threadIdx.x; item < items; item += blockDim.x) sum += body(item);
  return sum;
#else
  if (threadIdx.x != 0) return 0;
  static thread_local std::vector<unsigned long long> values;
  if (values.size() < items) values.resize(items);
  unsigned long long *const value = values.data();
  block_items(items, [value, &body](unsigned item) { value[item] = body(item); });
  unsigned long long sum = 0;
  for (unsigned item = 0; item < items; ++item) sum += value[item];
  return sum;
#endif
}

// Two steps over the block's threads and Words words of its shared memory.
// First set(first, count, words) for batches of up to Batch threads, as
// block_batch_step, each batch writing outright the words its threads own;
// then, once all are done, body(first, end, words) over ranges of the
// threads that together cover each thread once, ORing bits into the words
// in any order. On the device every thread is a batch and a range of its
// own, with a barrier between the steps. On the cpu build, with other
// workers idle, the threads go to block_items in ranges, each ORing into a
// zeroed copy of its own, and the set step is an item beside them, so that
// it no longer delays them; the copies are ORed into `words` once all items
// are done. With one worker, or while the launch has blocks left to take,
// the steps run in turn over the whole block. Either step may run on
// another worker: it must not read threadIdx or blockIdx, and it reaches
// the shared memory through `words` alone.
template <unsigned Words, unsigned Batch, class Set, class Body>
__device__ __forceinline__ void block_set_then_or_step(unsigned *words, const Set &set, const Body &body)
{
#if defined(__CUDACC__)
  set(threadIdx.x, 1u, words);
  __syncthreads();
  body(threadIdx.x, threadIdx.x + 1, words);
#else
  if (threadIdx.x != 0) return;
  const unsigned threads = blockDim.x;
  auto set_all = [threads, &set](unsigned *target) {
    for (unsigned t = 0; t < threads; t += Batch) set(t, std::min(Batch, threads - t), target);
  };
  // Workers take blocks before items, and one range costs least: the block
  // splits once the launch has no block left to take, before or after the
  // set step.
  const bool set_beside = cpu_launch_workers() > 1 && !cpu_launch_has_blocks_to_take();
  if (!set_beside) {
    set_all(words);
    if (cpu_launch_workers() == 1 || cpu_launch_has_blocks_to_take()) {
      body(0u, threads, words);
      return;
    }
  }
  // Sixteen ranges of a 256-thread block: as many as a machine's idle
  // workers may take, and each range's words of a row plane, which other
  // workers have just written, one line of 64 bytes.
  constexpr unsigned ranges = 16;
  static thread_local unsigned copies[ranges][Words];
  unsigned(*const copy)[Words] = copies;
  block_items(set_beside ? ranges + 1 : ranges, [=, &set_all, &body](unsigned item) {
    if (item == ranges) {
      set_all(words);
      return;
    }
    std::fill(copy[item], copy[item] + Words, 0u);
    body(item * threads / ranges, (item + 1) * threads / ranges, copy[item]);
  });
  for (unsigned range = 0; range < ranges; ++range) {
    for (unsigned w = 0; w < Words; ++w) words[w] |= copy[range][w];
  }
#endif
}
