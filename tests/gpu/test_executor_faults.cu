// Kernels whose threads disagree on their barriers would hang or corrupt a
// device; the executor ends the process and names the threads involved.
#include "gpu/block_loops.h"
#include "gpu/device.h"
#include "gpu/launch.h"
#include "gpu/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

__global__ void some_threads_leave_before_the_barrier()
{
  if (threadIdx.x >= 5) return;
  __syncthreads();
}

__global__ void thread_zero_passes_no_barrier()
{
  if (threadIdx.x == 0) return;
  __syncthreads();
}

__global__ void odd_threads_wait_twice()
{
  __syncthreads();
  if (threadIdx.x % 2 == 1) __syncthreads();
}

__global__ void half_warp_syncs_while_the_rest_waits_for_the_block()
{
  if (threadIdx.x % 32 < 16) __syncwarp();
  __syncthreads();
}

__global__ void lanes_disagree_on_the_mask()
{
  const unsigned lane = (threadIdx.x + blockDim.x * threadIdx.y) % 32;
  __syncwarp(lane < 16 ? 0x0000ffffu : 0xffffffffu);
  __syncthreads();
}

__global__ void mask_leaves_out_the_caller() { __syncwarp(threadIdx.x == 0 ? 0x2u : 0xffffffffu); }

__global__ void block_loops_then_a_barrier()
{
  block_loops_only();
  __syncwarp();
}

// Blocks after the first of a launch of block loops alone run without a
// fiber: a barrier there must end the process as well, and so must a block
// that does not ask for block loops alone as the first did.
__global__ void block_loops_then_a_barrier_after_block_0()
{
  block_loops_only();
  if (blockIdx.x > 0) __syncthreads();
}

__global__ void block_loops_in_block_0_only()
{
  if (blockIdx.x == 0) block_loops_only();
}

// The blocks of `launch` in order on one host thread.
void block_after_block(void (*launch)())
{
  std::thread([launch] {
    gpu_launch_on_this_thread();
    launch();
  }).join();
}

__global__ void nothing() {}

__global__ void launches_a_kernel() { RUZO_LAUNCH(nothing, 1, 1, 0)(); }

TEST(ExecutorDeathTest, DisagreeingBarriersEndTheProcessNamingTheThreads)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char *name;
    void (*run)();
    const char *message;
  } faults[] = {
      {"threads leave before a block barrier",
       [] { RUZO_LAUNCH(some_threads_leave_before_the_barrier, dim3(2, 3), 64, 0)(); },
       R"(kernel fault in block \([01],[012],0\): the threads disagree on their barriers: thread \(0,0,0\))"
       R"( waits at __syncthreads\(\) while thread \(5,0,0\) has finished)"},
      {"the first thread passes no barrier",
       [] { RUZO_LAUNCH(thread_zero_passes_no_barrier, 1, 256, 0)(); },
       R"(thread \(1,0,0\) waits at __syncthreads\(\) while thread \(0,0,0\) has finished)"},
      {"threads wait at different numbers of barriers",
       [] { RUZO_LAUNCH(odd_threads_wait_twice, 1, 32, 0)(); },
       R"(thread \(1,0,0\) waits at __syncthreads\(\) while thread \(0,0,0\) has finished)"},
      {"a warp barrier meets a block barrier",
       [] { RUZO_LAUNCH(half_warp_syncs_while_the_rest_waits_for_the_block, 1, 64, 0)(); },
       R"(thread \(0,0,0\) waits at __syncwarp\(0xffffffff\) while thread \(16,0,0\) waits at)"
       R"( __syncthreads\(\))"},
      {"lanes call __syncwarp with different masks",
       [] { RUZO_LAUNCH(lanes_disagree_on_the_mask, 1, dim3(8, 4), 0)(); },
       R"(thread \(0,2,0\) waits at __syncwarp\(0xffffffff\) while thread \(0,0,0\) waits at)"
       R"( __syncthreads\(\))"},
      {"a mask leaves out its caller", [] { RUZO_LAUNCH(mask_leaves_out_the_caller, 1, 32, 0)(); },
       R"(thread \(0,0,0\) calls __syncwarp\(0x00000002\), whose mask leaves out its own lane)"},
      {"a kernel of block loops alone reaches a barrier",
       [] { RUZO_LAUNCH(block_loops_then_a_barrier, 2, 64, 0)(); },
       R"(kernel fault in block \([01],0,0\): __syncwarp in a kernel of block loops alone)"},
      {"a later block of block loops alone reaches a barrier",
       [] { block_after_block([] { RUZO_LAUNCH(block_loops_then_a_barrier_after_block_0, 3, 64, 0)(); }); },
       R"(kernel fault in block \(1,0,0\): __syncthreads in a kernel of block loops alone)"},
      {"a later block does not ask for block loops alone",
       [] { block_after_block([] { RUZO_LAUNCH(block_loops_in_block_0_only, 2, 64, 0)(); }); },
       R"(kernel fault in block \(1,0,0\): block loops alone asked for by an earlier block of the)"
       R"( launch and not by this one)"},
      {"a barrier outside any kernel", [] { __syncthreads(); },
       R"(__syncthreads called outside a kernel)"},
      {"a kernel launches a kernel", [] { RUZO_LAUNCH(launches_a_kernel, 1, 1, 0)(); },
       R"(a kernel launched a kernel)"},
  };
  for (const auto &fault : faults) {
    SCOPED_TRACE(fault.name);
    // The message is the first thing the process prints: in a sanitizer
    // build nothing may come before it (such as a warning that a fiber's
    // stack is unknown).
    EXPECT_DEATH(fault.run(), std::string("^ruzo: [^\n]*") + fault.message);
  }
}

}  // namespace
