// The runtime boundary over NVIDIA's CUDA runtime. Toolkits come and go with
// removed calls (cudaThreadSynchronize, cudaThreadSetCacheConfig, the clock
// rate property); this file is the one place that maps onto what is present.
#include "gpu/runtime.h"

#include <cstring>

#include <cuda_runtime.h>

int gpu_build_version() { return CUDART_VERSION; }

int gpu_runtime_version(int *version) { return cudaRuntimeGetVersion(version); }

int gpu_driver_version(int *version) { return cudaDriverGetVersion(version); }

int gpu_device_count(int *count) { return cudaGetDeviceCount(count); }

int gpu_set_device(int device) { return cudaSetDevice(device); }

int gpu_get_device_properties(gpu_device_properties_t *properties, int device)
{
  cudaDeviceProp prop;
  int rc = cudaGetDeviceProperties(&prop, device);
  if (rc != cudaSuccess) return rc;
  std::memset(properties, 0, sizeof(*properties));
  std::strncpy(properties->name, prop.name, sizeof(properties->name) - 1);
  properties->major = prop.major;
  properties->minor = prop.minor;
  properties->max_threads_per_block = prop.maxThreadsPerBlock;
  properties->multiprocessor_count = prop.multiProcessorCount;
  // Devices without an opt-in report none beyond the default.
  properties->max_shared_bytes_per_block =
      static_cast<int>(prop.sharedMemPerBlockOptin > prop.sharedMemPerBlock ? prop.sharedMemPerBlockOptin
                                                                            : prop.sharedMemPerBlock);
  return cudaDeviceGetAttribute(&properties->clock_rate_khz, cudaDevAttrClockRate, device);
}

int gpu_set_blocking_sync() { return cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync); }

int gpu_prefer_shared_memory() { return cudaDeviceSetCacheConfig(cudaFuncCachePreferShared); }

int gpu_malloc(void **pointer, size_t bytes) { return cudaMalloc(pointer, bytes); }

int gpu_free(void *pointer) { return cudaFree(pointer); }

int gpu_host_alloc(void **pointer, size_t bytes)
{
  return cudaHostAlloc(pointer, bytes, cudaHostAllocDefault);
}

int gpu_free_host(void *pointer) { return cudaFreeHost(pointer); }

int gpu_copy_to_device(void *device_destination, const void *host_source, size_t bytes)
{
  return cudaMemcpy(device_destination, host_source, bytes, cudaMemcpyHostToDevice);
}

int gpu_copy_to_host(void *host_destination, const void *device_source, size_t bytes)
{
  return cudaMemcpy(host_destination, device_source, bytes, cudaMemcpyDeviceToHost);
}

int gpu_memset(void *device_pointer, int value, size_t bytes)
{
  return cudaMemset(device_pointer, value, bytes);
}

int gpu_synchronize() { return cudaDeviceSynchronize(); }

int gpu_get_last_error() { return cudaGetLastError(); }

// The device runs one class at a time.
int gpu_concurrent_classes() { return 1; }

void gpu_launch_on_this_thread() {}

void gpu_host_parallel_for(size_t items, void (*task)(void *, size_t), void *context)
{
  for (size_t item = 0; item < items; ++item) task(context, item);
}

int gpu_host_threads() { return 1; }

// Kernels run on the device's own threads.
int gpu_set_worker_threads(int) { return 1; }

const char *gpu_get_error_string(int error)
{
  return cudaGetErrorString(static_cast<cudaError_t>(error));
}
