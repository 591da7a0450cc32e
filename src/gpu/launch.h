// One way to launch a kernel in both builds:
//   RUZO_LAUNCH(kernel, grid, block, shared_bytes)(arguments...);
// It is <<<...>>> on the GPU and a synchronous call into the CPU executor.
#pragma once

#include "gpu/device.h"

// Besides the launch, for every kernel in both builds:
//   gpu_kernel_static_shared_bytes(kernel, &bytes): the kernel's static shared
//     memory (its __shared__ variables); fails where the binary holds no code
//     the device can run;
//   gpu_allow_dynamic_shared(kernel, bytes): lets its launches ask for this
//     much dynamic shared memory, beyond the 48 KiB every device grants
//     where the device allows more;
//   RUZO_STATIC_SHARED_BYTES(kernel, bytes): declares, after the kernel (by
//     its name), what its __shared__ variables take, which the executor cannot see for
//     itself (the device counts its own).

#if defined(__CUDACC__)

#define RUZO_LAUNCH(kernel, grid, block, shared_bytes) \
  kernel<<<(grid), (block), (shared_bytes)>>>

#define RUZO_STATIC_SHARED_BYTES(kernel, bytes) static_assert(sizeof(bytes) > 0, "a size")

template <typename Kernel>
int gpu_kernel_static_shared_bytes(Kernel *kernel, size_t *bytes)
{
  cudaFuncAttributes attributes;
  const cudaError_t error = cudaFuncGetAttributes(&attributes, kernel);
  if (error != cudaSuccess) return error;
  *bytes = attributes.sharedSizeBytes;
  return cudaSuccess;
}

template <typename Kernel>
int gpu_allow_dynamic_shared(Kernel *kernel, size_t bytes)
{
  return cudaFuncSetAttribute(kernel, cudaFuncAttributeMaxDynamicSharedMemorySize, static_cast<int>(bytes));
}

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
void cpu_launch(dim3 grid, dim3 block, size_t shared_bytes, size_t static_shared_bytes, cpu_thread_body body);

// What RUZO_STATIC_SHARED_BYTES declared for a kernel, 0 if nothing.
size_t cpu_static_shared_bytes(const void *kernel);
// Records it; returns 0 so that a static's initialiser can call it.
int cpu_declare_static_shared_bytes(const void *kernel, size_t bytes);

// kernel is the kernel's name.
#define RUZO_STATIC_SHARED_BYTES(kernel, bytes)                  \
  [[maybe_unused]] static const int ruzo_static_shared_##kernel = \
      cpu_declare_static_shared_bytes(reinterpret_cast<const void *>(&(kernel)), (bytes))

template <typename Kernel>
int gpu_kernel_static_shared_bytes(Kernel *kernel, size_t *bytes)
{
  *bytes = cpu_static_shared_bytes(reinterpret_cast<const void *>(kernel));
  return 0;
}

// The executor's launches are limited by what it reports, with no opt-in.
int cpu_allow_dynamic_shared(size_t static_shared_bytes, size_t bytes);

template <typename Kernel>
int gpu_allow_dynamic_shared(Kernel *kernel, size_t bytes)
{
  return cpu_allow_dynamic_shared(cpu_static_shared_bytes(reinterpret_cast<const void *>(kernel)), bytes);
}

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
    cpu_launch(grid, block, shared_bytes, cpu_static_shared_bytes(reinterpret_cast<const void *>(k)),
               [&] { k(parameters...); });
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
