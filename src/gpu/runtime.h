// The host-side GPU operations the program uses. One implementation per
// backend: runtime_cuda.cu over the CUDA runtime, runtime_cpu.cpp over the
// CPU executor. Nothing outside src/gpu talks to the CUDA runtime directly.
#pragma once

#include <cstddef>

// Error codes as the runtime reports them; 0 is success.
enum gpu_error_t {
  gpu_success = 0,
  gpu_error_invalid_value = 1,
  gpu_error_memory_allocation = 2,
  gpu_error_invalid_configuration = 9,
  gpu_error_invalid_device = 101,
  gpu_error_launch_failure = 719,
};

// The properties start-up reads and prints.
struct gpu_device_properties_t {
  char name[256];
  int major;
  int minor;
  int max_threads_per_block;
  int multiprocessor_count;
  int clock_rate_khz;
  // Shared memory a block may have, static and dynamic together, once a
  // kernel opted in (gpu_allow_dynamic_shared).
  int max_shared_bytes_per_block;
};

// The runtime version the binary was built for, as 1000 * major + 10 * minor.
int gpu_build_version();
int gpu_runtime_version(int *version);
int gpu_driver_version(int *version);

int gpu_device_count(int *count);
int gpu_set_device(int device);
int gpu_get_device_properties(gpu_device_properties_t *properties, int device);
// A waiting host thread blocks instead of spinning.
int gpu_set_blocking_sync();
// Kernels that use much shared memory prefer it over L1 cache.
int gpu_prefer_shared_memory();

int gpu_malloc(void **pointer, size_t bytes);
int gpu_free(void *pointer);
// Page-locked host memory, for buffers copied after every class.
int gpu_host_alloc(void **pointer, size_t bytes);
int gpu_free_host(void *pointer);

int gpu_copy_to_device(void *device_destination, const void *host_source, size_t bytes);
int gpu_copy_to_host(void *host_destination, const void *device_source, size_t bytes);
int gpu_memset(void *device_pointer, int value, size_t bytes);
// Waits until every launch so far has finished.
int gpu_synchronize();

// How many classes may be sieved and tested at once, each on a host thread of
// its own that has called gpu_launch_on_this_thread: on the cpu build one per
// worker, each worker then running a class alone; on a GPU one.
int gpu_concurrent_classes();
// The calling host thread's launches from now on run beside those of other
// such threads; see gpu_concurrent_classes.
void gpu_launch_on_this_thread();

// Host work beside the device: task(context, item) for every item of
// [0, items), shared out over the threads the device lends to host work. On
// the cpu build those are its workers, the calling thread among them; on a
// GPU, and on a thread whose launches stay on it, the calling thread alone.
// Returns when every item is done.
void gpu_host_parallel_for(size_t items, void (*task)(void *context, size_t item), void *context);
// How many threads share such work.
int gpu_host_threads();

// The host threads that run the device's kernels, from the command line,
// before any other operation: the cpu build's workers (1 to
// GPU_WORKER_THREADS_MAX). Returns 0, or 1 where the device has no such
// threads (a GPU) and the number changes nothing.
int gpu_set_worker_threads(int threads);
#define GPU_WORKER_THREADS_MAX 4096
#define GPU_WORKER_THREADS_MAX_TEXT "4096"

// The last error of the calling host thread's operations and launches;
// reading it clears it.
int gpu_get_last_error();
const char *gpu_get_error_string(int error);
// The outcome of the launches made since the last look: the error of a
// launch the device refused, else whatever waiting for them reports.
inline int gpu_launch_result()
{
  const int refused = gpu_get_last_error();
  return refused != 0 ? refused : gpu_synchronize();
}
