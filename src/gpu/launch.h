// One way to launch a kernel in both builds:
//   RUZO_LAUNCH(kernel, grid, block, shared_bytes)(arguments...);
// It is <<<...>>> on the GPU and a synchronous call into the CPU executor.
#pragma once

#include "gpu/device.h"

#if defined(__CUDACC__)

#define RUZO_LAUNCH(kernel, grid, block, shared_bytes) \
  kernel<<<(grid), (block), (shared_bytes)>>>

#else

#include <cstddef>
#include <functional>

// Runs body once for every thread of every block, with the barriers of
// device.h honoured; returns when the grid is done. Faults of the launch
// (geometry, shared memory size) land in the runtime's last error.
void cpu_launch(dim3 grid, dim3 block, size_t shared_bytes, const std::function<void()> &body);

template <typename Kernel>
struct cpu_launcher {
  dim3 grid;
  dim3 block;
  size_t shared_bytes;
  Kernel *kernel;

  template <typename... Arguments>
  void operator()(Arguments... arguments) const
  {
    Kernel *k = kernel;
    cpu_launch(grid, block, shared_bytes, [=] { k(arguments...); });
  }
};

template <typename Kernel>
cpu_launcher<Kernel> make_cpu_launcher(dim3 grid, dim3 block, size_t shared_bytes, Kernel *kernel)
{
  return {grid, block, shared_bytes, kernel};
}

#define RUZO_LAUNCH(kernel, grid, block, shared_bytes) \
  make_cpu_launcher(dim3(grid), dim3(block), (shared_bytes), &(kernel))

#endif
