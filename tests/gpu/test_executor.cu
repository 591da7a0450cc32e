// Kernels whose results depend on every barrier, on block-shared memory and
// on atomics, run over a table of grid and block shapes. CTest runs this
// program at several worker counts (RUZO_CPU_THREADS).
#include "gpu/block_loops.h"
#include "gpu/device.h"
#include "gpu/launch.h"
#include "gpu/runtime.h"

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

__device__ unsigned linear_thread()
{
  return threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
}

__device__ unsigned linear_block()
{
  return blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
}

__device__ unsigned block_threads() { return blockDim.x * blockDim.y * blockDim.z; }

// Inclusive scan with one block barrier per step. The indices are read anew
// after the barriers, so they must be restored for each resumed thread.
__global__ void block_prefix_sum(const unsigned *in, unsigned *out)
{
  __shared__ unsigned buffer[2][256];
  const unsigned n = block_threads();
  unsigned side = 0;
  buffer[side][linear_thread()] = in[linear_block() * n + linear_thread()];
  __syncthreads();
  for (unsigned d = 1; d < n; d *= 2) {
    const unsigned t = linear_thread();
    buffer[side ^ 1][t] = buffer[side][t] + (t >= d ? buffer[side][t - d] : 0);
    side ^= 1;
    __syncthreads();
  }
  out[linear_block() * n + linear_thread()] = buffer[side][linear_thread()];
}

// Step d of an in-place scan: a thread whose index has bit d set adds the
// last value of the preceding half-group of size d.
__device__ void scan_step(volatile unsigned *values, unsigned t, unsigned d)
{
  if (t & d) values[t] += values[(t & ~(d - 1)) - 1];
}

// The frame's scan: steps within a warp separated by __syncwarp, wider
// steps by block barriers.
__global__ void warp_step_scan(const unsigned *in, unsigned *out)
{
  __shared__ unsigned counters[256];
  volatile unsigned *values = counters;
  const unsigned t = linear_thread();
  const unsigned n = block_threads();
  values[t] = in[linear_block() * n + t];
  __syncwarp();
  for (unsigned d = 1; d < 32; d *= 2) {
    scan_step(values, t, d);
    __syncwarp();
  }
  for (unsigned d = 32; d < n; d *= 2) {
    __syncthreads();
    scan_step(values, t, d);
  }
  __syncthreads();
  out[linear_block() * n + t] = values[t];
}

// Every warp scans its values, then warp 0 alone scans the warp totals with
// __syncwarp while the other warps wait at the next block barrier.
__global__ void warp_totals_scan(const unsigned *in, unsigned *out)
{
  __shared__ unsigned values_[256];
  __shared__ unsigned totals_[8];
  volatile unsigned *values = values_;
  volatile unsigned *totals = totals_;
  const unsigned t = linear_thread();
  const unsigned n = block_threads();
  const unsigned lane = t % 32;
  const unsigned warp = t / 32;
  const unsigned warps = (n + 31) / 32;
  values[t] = in[linear_block() * n + t];
  __syncwarp();
  for (unsigned d = 1; d < 32; d *= 2) {
    scan_step(values, t, d);
    __syncwarp();
  }
  if (lane == 31 || t == n - 1) totals[warp] = values[t];
  __syncthreads();
  if (warp == 0) {
    for (unsigned d = 1; d < warps; d *= 2) {
      if (lane < warps) scan_step(totals, lane, d);
      __syncwarp();
    }
  }
  __syncthreads();
  out[linear_block() * n + t] = values[t] + (warp > 0 ? totals[warp - 1] : 0);
}

// Scans within segments of `width` lanes, each segment synchronising with a
// mask of its own lanes. Lanes from `active_lanes` on leave at once: the
// masks still name them, and lanes past the end of a partial warp.
__global__ void segment_scan(const unsigned *in, unsigned *out, unsigned width,
                             unsigned active_lanes)
{
  __shared__ unsigned values_[256];
  volatile unsigned *values = values_;
  const unsigned t = linear_thread();
  const unsigned lane = t % 32;
  if (lane >= active_lanes) return;
  const unsigned mask = (width == 32 ? ~0u : (1u << width) - 1) << (lane - lane % width);
  values[t] = in[linear_block() * block_threads() + t];
  __syncwarp(mask);
  for (unsigned d = 1; d < width; d *= 2) {
    scan_step(values, t, d);
    __syncwarp(mask);
  }
  out[linear_block() * block_threads() + t] = values[t];
}

// Tree reduction over per_thread values per thread in dynamic shared memory.
__global__ void dynamic_shared_sum(const unsigned *in, unsigned *out, unsigned per_thread)
{
  RUZO_DYNAMIC_SHARED(unsigned, values);
  const unsigned t = linear_thread();
  const unsigned n = block_threads();
  const unsigned count = n * per_thread;
  for (unsigned i = t; i < count; i += n) values[i] = in[linear_block() * count + i];
  __syncthreads();
  for (unsigned live = count; live > 1; live = (live + 1) / 2) {
    const unsigned half = (live + 1) / 2;
    for (unsigned i = t; i + half < live; i += n) values[i] += values[i + half];
    __syncthreads();
  }
  if (t == 0) out[linear_block()] = values[0];
}

constexpr unsigned bit_words = 8;

// Every thread takes a ticket from a wrapping counter and counts it in a
// histogram; blocks count their threads and collect bits in shared memory
// with atomics and add them to global totals.
__global__ void count_with_atomics(unsigned *counter, unsigned limit, unsigned *histogram,
                                   unsigned *sum, unsigned *bits)
{
  __shared__ unsigned block_count;
  __shared__ unsigned block_bits[bit_words];
  const unsigned t = linear_thread();
  const unsigned n = block_threads();
  if (t == 0) block_count = 0;
  for (unsigned i = t; i < bit_words; i += n) block_bits[i] = 0;
  __syncthreads();
  atomicAdd(&histogram[atomicInc(counter, limit)], 1u);
  atomicAdd(&block_count, 1u);
  atomicOr(&block_bits[t % bit_words], 1u << (t / bit_words % 32));
  __syncthreads();
  if (t == 0) atomicAdd(sum, block_count);
  for (unsigned i = t; i < bit_words; i += n) atomicOr(&bits[i], block_bits[i]);
}

// 16 KiB of static shared memory, declared for the executor.
constexpr unsigned static_words = 4096;
__global__ void count_with_static_shared(unsigned *threads)
{
  __shared__ unsigned words[static_words];
  words[linear_thread()] = 1;
  atomicAdd(threads, words[linear_thread()]);
}
RUZO_STATIC_SHARED_BYTES(count_with_static_shared, static_words * sizeof(unsigned));

// Some kB of locals per thread, and the worker a thread runs on, outlast the
// barriers.
__global__ void locals_survive_barriers(unsigned *mismatches)
{
  volatile unsigned locals[4096];
  for (unsigned i = 0; i < 4096; ++i) locals[i] = i * linear_thread() + linear_block();
  const std::thread::id worker = std::this_thread::get_id();
  __syncthreads();
  __syncwarp();
  __syncthreads();
  unsigned bad = worker != std::this_thread::get_id();
  for (unsigned i = 0; i < 4096; ++i) bad += locals[i] != i * linear_thread() + linear_block();
  if (bad != 0) atomicAdd(mismatches, 1u);
}

struct geometry {
  dim3 grid;
  dim3 block;
};

// Single threads, full and partial warps, full blocks, many blocks, 3-D shapes.
const geometry geometries[] = {
    {dim3(1), dim3(1)},          {dim3(3), dim3(32)},        {dim3(7), dim3(48)},
    {dim3(64), dim3(256)},       {dim3(2, 3, 2), dim3(8, 4, 2)}, {dim3(5), dim3(100)},
    {dim3(1, 40), dim3(17, 3)},  {dim3(300), dim3(64)},
};

unsigned thread_count(const geometry &g) { return g.block.x * g.block.y * g.block.z; }
unsigned block_count(const geometry &g) { return g.grid.x * g.grid.y * g.grid.z; }

std::string describe(const geometry &g)
{
  char text[96];
  std::snprintf(text, sizeof text, "grid (%u,%u,%u), block (%u,%u,%u)", g.grid.x, g.grid.y,
                g.grid.z, g.block.x, g.block.y, g.block.z);
  return text;
}

std::vector<unsigned> random_words(size_t count)
{
  static std::mt19937 random(20240611);
  std::vector<unsigned> words(count);
  for (unsigned &w : words) w = random();
  return words;
}

// Inclusive prefix sums over consecutive runs of `run` values, the last run
// possibly shorter.
std::vector<unsigned> run_prefix_sums(const std::vector<unsigned> &in, unsigned run)
{
  std::vector<unsigned> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) out[i] = in[i] + (i % run != 0 ? out[i - 1] : 0);
  return out;
}

TEST(Executor, BlockScansHonourEveryBarrier)
{
  const struct {
    const char *name;
    void (*kernel)(const unsigned *, unsigned *);
  } kernels[] = {{"block_prefix_sum", block_prefix_sum},
                 {"warp_step_scan", warp_step_scan},
                 {"warp_totals_scan", warp_totals_scan}};
  for (const auto &k : kernels) {
    for (const geometry &g : geometries) {
      SCOPED_TRACE(std::string(k.name) + ", " + describe(g));
      const unsigned n = thread_count(g);
      const std::vector<unsigned> in = random_words(size_t{n} * block_count(g));
      std::vector<unsigned> out(in.size());
      RUZO_LAUNCH(k.kernel, g.grid, g.block, 0)(in.data(), out.data());
      ASSERT_EQ(gpu_get_last_error(), gpu_success);
      ASSERT_EQ(out, run_prefix_sums(in, n));
    }
  }
}

TEST(Executor, WarpBarriersWithMasksWaitForTheirLanesOnly)
{
  const unsigned sentinel = 0xdeadbeef;
  for (unsigned width : {2u, 8u, 16u, 32u}) {
    for (unsigned active_lanes : {32u, 20u, 1u}) {
      for (const geometry &g : geometries) {
        SCOPED_TRACE("width " + std::to_string(width) + ", active lanes " +
                     std::to_string(active_lanes) + ", " + describe(g));
        const unsigned n = thread_count(g);
        const std::vector<unsigned> in = random_words(size_t{n} * block_count(g));
        std::vector<unsigned> out(in.size(), sentinel);
        RUZO_LAUNCH(segment_scan, g.grid, g.block, 0)(in.data(), out.data(), width, active_lanes);
        ASSERT_EQ(gpu_get_last_error(), gpu_success);
        // Segments start at lane 0 of every warp of every block.
        std::vector<unsigned> expected(in.size());
        for (size_t i = 0; i < expected.size(); ++i) {
          const unsigned lane = i % n % 32;
          if (lane >= active_lanes) expected[i] = sentinel;
          else expected[i] = in[i] + (lane % width != 0 ? expected[i - 1] : 0);
        }
        ASSERT_EQ(out, expected);
      }
    }
  }
}

TEST(Executor, DynamicSharedMemoryHoldsWhatTheLaunchAskedFor)
{
  for (const geometry &g : geometries) {
    // Up to the whole 48 KiB a launch may ask for.
    for (unsigned per_thread : {1u, 3u, 12288u / thread_count(g)}) {
      SCOPED_TRACE(describe(g) + ", " + std::to_string(per_thread) + " per thread");
      const unsigned count = thread_count(g) * per_thread;
      const std::vector<unsigned> in = random_words(size_t{count} * block_count(g));
      std::vector<unsigned> out(block_count(g));
      RUZO_LAUNCH(dynamic_shared_sum, g.grid, g.block, count * sizeof(unsigned))(
          in.data(), out.data(), per_thread);
      ASSERT_EQ(gpu_get_last_error(), gpu_success);
      for (unsigned b = 0; b < block_count(g); ++b) {
        unsigned sum = 0;
        for (unsigned i = 0; i < count; ++i) sum += in[size_t{b} * count + i];
        ASSERT_EQ(out[b], sum) << "block " << b;
      }
    }
  }
}

TEST(Executor, AtomicsCountAcrossBlocksAndWrapAtTheLimit)
{
  for (const geometry &g : geometries) {
    for (unsigned limit : {0u, 6u, 10000u}) {
      SCOPED_TRACE(describe(g) + ", limit " + std::to_string(limit));
      const unsigned start = limit > 3 ? limit - 3 : 0;
      unsigned counter = start;
      unsigned sum = 0;
      std::vector<unsigned> histogram(limit + 1, 0);
      std::vector<unsigned> bits(bit_words, 0);
      RUZO_LAUNCH(count_with_atomics, g.grid, g.block, 0)(&counter, limit, histogram.data(), &sum,
                                                          bits.data());
      ASSERT_EQ(gpu_get_last_error(), gpu_success);
      // The increments happen one after another, so the tickets handed out
      // are start, start + 1, ..., limit, 0, 1, ... in some order.
      const unsigned total = thread_count(g) * block_count(g);
      std::vector<unsigned> expected_histogram(limit + 1, 0);
      for (unsigned i = 0; i < total; ++i) ++expected_histogram[(start + i) % (limit + 1)];
      std::vector<unsigned> expected_bits(bit_words, 0);
      for (unsigned t = 0; t < thread_count(g); ++t)
        expected_bits[t % bit_words] |= 1u << (t / bit_words % 32);
      EXPECT_EQ(counter, (start + total) % (limit + 1));
      EXPECT_EQ(histogram, expected_histogram);
      EXPECT_EQ(sum, total);
      EXPECT_EQ(bits, expected_bits);
    }
  }
}

TEST(Executor, LocalsAndWorkerOutlastBarriers)
{
  for (const geometry &g : geometries) {
    SCOPED_TRACE(describe(g));
    unsigned mismatches = 0;
    RUZO_LAUNCH(locals_survive_barriers, g.grid, g.block, 0)(&mismatches);
    ASSERT_EQ(gpu_get_last_error(), gpu_success);
    EXPECT_EQ(mismatches, 0u);
  }
}

__global__ void count_threads(unsigned *threads) { atomicAdd(threads, 1u); }

// A kernel of block loops alone: `started` counts the threads that run its
// own code, `runs` the indices its steps run, each of which must run once.
__global__ void block_loops_alone(unsigned *started, unsigned *runs)
{
  block_loops_only();
  atomicAdd(started, 1u);
  unsigned *block_runs = runs + blockIdx.x * blockDim.x;
  block_step([=](unsigned t) { ++block_runs[t]; });
  block_step_barrier();
  block_step([=](unsigned t) { block_runs[t] += 10; });
}

TEST(Executor, KernelsOfBlockLoopsAloneRunOnThreadZero)
{
  for (const geometry &g : {geometry{dim3(1), dim3(1)}, geometry{dim3(7), dim3(48)},
                            geometry{dim3(300), dim3(256)}}) {
    SCOPED_TRACE(describe(g));
    unsigned started = 0;
    std::vector<unsigned> runs(size_t{thread_count(g)} * block_count(g), 0);
    RUZO_LAUNCH(block_loops_alone, g.grid, g.block, 0)(&started, runs.data());
    ASSERT_EQ(gpu_get_last_error(), gpu_success);
    EXPECT_EQ(started, block_count(g));
    EXPECT_EQ(runs, std::vector<unsigned>(runs.size(), 11u));
    // The next kernel on the same workers runs every thread again.
    unsigned threads = 0;
    RUZO_LAUNCH(count_threads, g.grid, g.block, 0)(&threads);
    EXPECT_EQ(threads, thread_count(g) * block_count(g));
  }
}

TEST(Executor, LaunchesTheDeviceWouldRefuseRunNothingAndSetTheLastError)
{
  const struct {
    const char *name;
    dim3 grid;
    dim3 block;
    size_t shared_bytes;
  } refused[] = {
      {"empty grid", dim3(0), dim3(32), 0},
      {"grid without rows", dim3(4, 0), dim3(32), 0},
      {"empty block", dim3(1), dim3(0), 0},
      {"more threads than a block holds", dim3(1), dim3(257), 0},
      {"too many threads in 3-D", dim3(1), dim3(16, 4, 5), 0},
      {"block deeper than 64", dim3(1), dim3(1, 1, 65), 0},
      {"grid wider than 2^31 - 1", dim3(0x80000000u), dim3(1), 0},
      {"grid taller than 65535", dim3(1, 65536), dim3(1), 0},
      {"grid deeper than 65535", dim3(1, 1, 65536), dim3(1), 0},
      {"more than 48 KiB of shared memory", dim3(1), dim3(32), 48 * 1024 + 1},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.name);
    unsigned threads = 0;
    RUZO_LAUNCH(count_threads, r.grid, r.block, r.shared_bytes)(&threads);
    EXPECT_EQ(threads, 0u);
    const int error = gpu_get_last_error();
    EXPECT_EQ(error, gpu_error_invalid_configuration);
    EXPECT_STREQ(gpu_get_error_string(error), "invalid configuration argument");
    EXPECT_EQ(gpu_get_last_error(), gpu_success) << "reading the error clears it";
  }

  // The largest launches the device accepts run whole.
  unsigned threads = 0;
  RUZO_LAUNCH(count_threads, dim3(1, 65535, 2), dim3(1), 0)(&threads);
  RUZO_LAUNCH(count_threads, dim3(1), dim3(4, 1, 64), 48 * 1024)(&threads);
  EXPECT_EQ(gpu_get_last_error(), gpu_success);
  EXPECT_EQ(threads, 65535u * 2 + 256);
}

// Static shared memory counts against the limit with the launch's dynamic
// shared memory, as on a device: what the kernel declares is left for the
// launch, and the opt-in agrees with the launch.
TEST(Executor, StaticSharedMemoryLeavesTheRestForTheLaunch)
{
  size_t static_bytes = 0;
  ASSERT_EQ(gpu_kernel_static_shared_bytes(count_with_static_shared, &static_bytes), gpu_success);
  EXPECT_EQ(static_bytes, 16u * 1024);
  const size_t rest = 48 * 1024 - static_bytes;
  unsigned threads = 0;
  EXPECT_EQ(gpu_allow_dynamic_shared(count_with_static_shared, rest), gpu_success);
  RUZO_LAUNCH(count_with_static_shared, 2, 64, rest)(&threads);
  EXPECT_EQ(gpu_get_last_error(), gpu_success);
  EXPECT_EQ(threads, 128u);

  EXPECT_EQ(gpu_allow_dynamic_shared(count_with_static_shared, rest + 1), gpu_error_invalid_value);
  EXPECT_EQ(gpu_get_last_error(), gpu_error_invalid_value);
  RUZO_LAUNCH(count_with_static_shared, 2, 64, rest + 1)(&threads);
  EXPECT_EQ(gpu_get_last_error(), gpu_error_invalid_configuration);
  EXPECT_EQ(threads, 128u);
}

// Host threads that run their launches alone run them side by side: barriers,
// shared memory and atomics hold within each, and each reads only the
// errors of its own launches.
TEST(Executor, ThreadsWithLaunchesOfTheirOwnRunThemSideBySide)
{
  constexpr int threads = 4;
  std::vector<std::string> failures(threads);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([t, &failures] {
      gpu_launch_on_this_thread();
      for (int round = 0; round < 3; ++round) {
        for (const geometry &g : geometries) {
          const unsigned n = thread_count(g);
          std::vector<unsigned> in(size_t{n} * block_count(g));
          for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned>(i * 2654435761u + t);
          std::vector<unsigned> out(in.size());
          RUZO_LAUNCH(warp_totals_scan, g.grid, g.block, 0)(in.data(), out.data());
          if (out != run_prefix_sums(in, n)) failures[t] += "scan of " + describe(g) + "; ";
          unsigned counted = 0;
          RUZO_LAUNCH(count_threads, g.grid, g.block, 0)(&counted);
          if (counted != n * block_count(g)) failures[t] += "count of " + describe(g) + "; ";
        }
        if (t == 1) RUZO_LAUNCH(count_threads, dim3(0), dim3(1), 0)(nullptr);
        const int expected = t == 1 ? gpu_error_invalid_configuration : gpu_success;
        if (gpu_get_last_error() != expected) failures[t] += "another thread's error; ";
      }
    });
  }
  for (std::thread &thread : running) thread.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  EXPECT_EQ(gpu_get_last_error(), gpu_success);
}

}  // namespace
