// What a launch costs: an empty one, one block barrier, the scan the kernel
// frame runs, and the throughput of barrier-free blocks. Run it once with
// RUZO_CPU_THREADS=1 and once with every worker.
#include "gpu/device.h"
#include "gpu/launch.h"
#include "gpu/runtime.h"

#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr unsigned block_threads = 256;

__global__ void empty_kernel() {}

__global__ void one_barrier(unsigned *out)
{
  __shared__ unsigned values[block_threads];
  values[threadIdx.x] = threadIdx.x;
  __syncthreads();
  out[blockIdx.x * block_threads + threadIdx.x] = values[block_threads - 1 - threadIdx.x];
}

// The frame's scan: five warp steps, then three block steps.
__global__ void warp_step_scan(unsigned *out)
{
  __shared__ unsigned counters[block_threads];
  volatile unsigned *values = counters;
  const unsigned t = threadIdx.x;
  values[t] = t;
  __syncwarp();
  for (unsigned d = 1; d < 32; d *= 2) {
    if (t & d) values[t] += values[(t & ~(d - 1)) - 1];
    __syncwarp();
  }
  for (unsigned d = 32; d < block_threads; d *= 2) {
    __syncthreads();
    if (t & d) values[t] += values[(t & ~(d - 1)) - 1];
  }
  __syncthreads();
  out[blockIdx.x * block_threads + t] = values[t];
}

__global__ void no_barrier(unsigned *out)
{
  out[blockIdx.x * block_threads + threadIdx.x] = threadIdx.x * blockIdx.x;
}

void empty_launch(benchmark::State &state)
{
  const unsigned blocks = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    RUZO_LAUNCH(empty_kernel, blocks, 1, 0)();
    gpu_synchronize();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(empty_launch)->ArgName("blocks")->Arg(1)->Arg(64)->UseRealTime();

// Items are blocks, so items per second is blocks per second.
template <void (*kernel)(unsigned *)>
void blocks_of(benchmark::State &state)
{
  const unsigned blocks = static_cast<unsigned>(state.range(0));
  std::vector<unsigned> out(size_t{blocks} * block_threads);
  for (auto _ : state) {
    RUZO_LAUNCH(kernel, blocks, block_threads, 0)(out.data());
    gpu_synchronize();
  }
  benchmark::DoNotOptimize(out.data());
  state.SetItemsProcessed(state.iterations() * blocks);
}
BENCHMARK_TEMPLATE(blocks_of, one_barrier)->ArgName("blocks")->Arg(256)->UseRealTime();
BENCHMARK_TEMPLATE(blocks_of, warp_step_scan)->ArgName("blocks")->Arg(256)->UseRealTime();
BENCHMARK_TEMPLATE(blocks_of, no_barrier)->ArgName("blocks")->Arg(1024)->UseRealTime();

}  // namespace
