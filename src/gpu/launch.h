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
#include <type_traits>

// The call every thread of a launch makes (the kernel applied to the
// launch's arguments), held by reference: the launch returns before the
// callable it was given goes out of scope.
struct cpu_thread_body {
  void (*invoke)(const void *callable);
  const void *callable;

  template <typename Callable,
            typename = std::enable_if_t<!std::is_same<Callable, cpu_thread_body>::value>>
  cpu_thread_body(const Callable &function)
      : invoke([](const void *f) { (*static_cast<const Callable *>(f))(); }), callable(&function)
  {
  }

  void operator()() const { invoke(callable); }
};

// Runs body once for every thread of every block, with the barriers of
// device.h honoured, on all workers; returns when the grid is done. A launch
// the device would refuse (geometry, shared memory size) runs nothing and
// lands in the runtime's last error.
void cpu_launch(dim3 grid, dim3 block, size_t shared_bytes, cpu_thread_body body);

// From now on the calling host thread runs its launches alone, block after
// block, beside the launches of other threads; its blocks share no items.
void cpu_launch_on_this_thread();

template <typename Kernel>
struct cpu_launcher;

// The arguments convert to the kernel's parameter types once, at the launch,
// as with <<<...>>>; every thread then gets its own copy of them.
template <typename... Parameters>
struct cpu_launcher<void(Parameters...)> {
  dim3 grid;
  dim3 block;
  size_t shared_bytes;
  void (*kernel)(Parameters...);

  void operator()(Parameters... parameters) const
  {
    void (*const k)(Parameters...) = kernel;
    cpu_launch(grid, block, shared_bytes, [&] { k(parameters...); });
  }
};

template <typename Kernel>
cpu_launcher<Kernel> make_cpu_launcher(dim3 grid, dim3 block, size_t shared_bytes, Kernel *kernel)
{
  return {grid, block, shared_bytes, kernel};
}

// kernel may be a kernel's name or a pointer to one, as with <<<...>>>.
#define RUZO_LAUNCH(kernel, grid, block, shared_bytes) \
  make_cpu_launcher(dim3(grid), dim3(block), (shared_bytes), (kernel))

#endif
