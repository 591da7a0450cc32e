// The runtime boundary over the CPU executor: device memory is host memory,
// copies are memcpy, and there is exactly one device, number 0.
#include "gpu/cpu_block.h"
#include "gpu/cpu_fault_injection.h"
#include "gpu/cpu_last_error.h"
#include "gpu/cpu_limits.h"
#include "gpu/cpu_worker_pool.h"
#include "gpu/cpu_workers.h"
#include "gpu/launch.h"
#include "gpu/runtime.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Compiled-for, runtime and driver version are one and the same here, so the
// start-up version checks always pass.
constexpr int cpu_runtime_version = 12020;
// A nominal clock: the executor has no fixed one to report.
constexpr int cpu_clock_rate_khz = 1000000;
// Device allocations are aligned as a GPU's are, so vector loads never split.
constexpr size_t device_alignment = 256;

// Per host thread, as on a GPU: a thread that runs classes of its own reads
// the failures of its own launches.
thread_local int last_error = gpu_success;

// Records the error for gpu_get_last_error and hands it back, so a caller can record and return in
// one statement.
int fail(int error)
{
  cpu_set_last_error(error);
  return error;
}

int allocate(void **pointer, size_t bytes)
{
  if (pointer == nullptr) return fail(gpu_error_invalid_value);
  // aligned_alloc wants a size that is a multiple of the alignment: 1 byte becomes 256 and 257
  // become 512. Zero bytes round to 0, which is raised to 256, so an empty request still gets a
  // block of its own.
  size_t rounded = (bytes + device_alignment - 1) / device_alignment * device_alignment;
  *pointer = std::aligned_alloc(device_alignment, rounded > 0 ? rounded : device_alignment);
  return *pointer != nullptr ? gpu_success : fail(gpu_error_memory_allocation);
}

int copy(void *destination, const void *source, size_t bytes)
{
  // The fault check comes first, so a fault is reported even for an empty copy or null pointers.
  if (const int fault = cpu_fault_check(cpu_fault_copy)) return fail(fault);
  // The size is tested before the pointers: copying nothing succeeds even when they are null.
  if (bytes == 0) return gpu_success;
  if (destination == nullptr || source == nullptr) return fail(gpu_error_invalid_value);
  std::memcpy(destination, source, bytes);
  return gpu_success;
}

}  // namespace

// Success is ignored, so a recorded failure stays until gpu_get_last_error reads it; a later
// failure replaces an earlier one.
void cpu_set_last_error(int error)
{
  if (error != gpu_success) last_error = error;
}

int gpu_build_version() { return cpu_runtime_version; }

int gpu_runtime_version(int *version)
{
  if (version == nullptr) return fail(gpu_error_invalid_value);
  *version = cpu_runtime_version;
  return gpu_success;
}

int gpu_driver_version(int *version) { return gpu_runtime_version(version); }

int gpu_device_count(int *count)
{
  if (count == nullptr) return fail(gpu_error_invalid_value);
  *count = 1;
  return gpu_success;
}

int gpu_set_device(int device) { return device == 0 ? gpu_success : fail(gpu_error_invalid_device); }

int gpu_get_device_properties(gpu_device_properties_t *properties, int device)
{
  if (properties == nullptr) return fail(gpu_error_invalid_value);
  if (device != 0) return fail(gpu_error_invalid_device);
  std::memset(properties, 0, sizeof(*properties));
  int workers = cpu_worker_count();
  std::snprintf(properties->name, sizeof(properties->name), "CPU executor (%d thread%s)", workers,
                workers == 1 ? "" : "s");
  properties->major = 5;
  properties->minor = 2;
  properties->max_threads_per_block = static_cast<int>(cpu_max_threads_per_block);
  // hardware_concurrency may return 0 when it cannot tell, and then one core is reported. This
  // count is independent of the worker count shown in the name.
  unsigned cores = std::thread::hardware_concurrency();
  properties->multiprocessor_count = cores > 0 ? static_cast<int>(cores) : 1;
  properties->clock_rate_khz = cpu_clock_rate_khz;
  properties->max_shared_bytes_per_block = static_cast<int>(cpu_max_shared_bytes);
  return gpu_success;
}

int gpu_set_blocking_sync() { return gpu_success; }

int gpu_prefer_shared_memory() { return gpu_success; }

int gpu_malloc(void **pointer, size_t bytes) { return allocate(pointer, bytes); }

// Serves gpu_malloc and gpu_host_alloc alike, since both get their memory from aligned_alloc; null
// is accepted and does nothing.
int gpu_free(void *pointer)
{
  std::free(pointer);
  return gpu_success;
}

int gpu_host_alloc(void **pointer, size_t bytes) { return allocate(pointer, bytes); }

int gpu_free_host(void *pointer) { return gpu_free(pointer); }

int gpu_copy_to_device(void *device_destination, const void *host_source, size_t bytes)
{
  return copy(device_destination, host_source, bytes);
}

int gpu_copy_to_host(void *host_destination, const void *device_source, size_t bytes)
{
  return copy(host_destination, device_source, bytes);
}

int gpu_memset(void *device_pointer, int value, size_t bytes)
{
  // Unlike copy, this asks only for a sticky fault, not for one aimed at a single kind of
  // operation.
  if (const int fault = cpu_fault_sticky()) return fail(fault);
  if (bytes == 0) return gpu_success;
  if (device_pointer == nullptr) return fail(gpu_error_invalid_value);
  std::memset(device_pointer, value, bytes);
  return gpu_success;
}

// Launches return only when every block is done, so only a broken device
// has anything to report.
int gpu_synchronize()
{
  const int fault = cpu_fault_sticky();
  return fault != gpu_success ? fail(fault) : gpu_success;
}

// Reads and resets the calling thread's own variable, so no lock is needed; a second call straight
// after returns gpu_success.
int gpu_get_last_error()
{
  const int error = last_error;
  last_error = gpu_success;
  return error;
}

int gpu_concurrent_classes() { return cpu_worker_count(); }

void gpu_launch_on_this_thread() { cpu_launch_on_this_thread(); }

namespace {

// One loop shared by all the threads that work on it. `next` is the lowest index not yet claimed
// and the only field that changes once the threads run; the others must be set before that.
struct host_items {
  std::atomic<size_t> next{0};
  size_t items;
  void (*task)(void *, size_t);
  void *context;
};

void take_host_items(void *context, int)
{
  host_items &work = *static_cast<host_items *>(context);
  // fetch_add gives each index to exactly one thread. With 3 items and 2 threads, the indices 0, 1
  // and 2 are handed out, then the threads draw 3 and 4 and stop. Claiming one item at a time lets
  // a thread held up by a slow item leave the rest to the others.
  for (size_t item; (item = work.next.fetch_add(1)) < work.items;) work.task(work.context, item);
}

}  // namespace

void gpu_host_parallel_for(size_t items, void (*task)(void *, size_t), void *context)
{
  host_items work;
  work.items = items;
  work.task = task;
  work.context = context;
  // A lone thread or a single item gains nothing from the pool, so the caller runs the loop
  // itself. With zero items the first index drawn, 0, is already past the end and no task is
  // called.
  if (gpu_host_threads() == 1 || items < 2) {
    take_host_items(&work, 0);
    return;
  }
  // `work` lives in this stack frame, so the pool run has to last until no worker uses it any
  // more.
  cpu_worker_pool_run(take_host_items, &work, true);
}

int gpu_host_threads() { return cpu_launch_workers(); }

int gpu_set_worker_threads(int threads) { return cpu_set_worker_count(threads) ? 0 : 1; }

// Returns string literals, which the caller must not free; an unlisted code gets the default text,
// never null.
const char *gpu_get_error_string(int error)
{
  switch (error) {
    case gpu_success: return "no error";
    case gpu_error_invalid_value: return "invalid argument";
    case gpu_error_memory_allocation: return "out of memory";
    case gpu_error_invalid_configuration: return "invalid configuration argument";
    case gpu_error_invalid_device: return "invalid device ordinal";
    case gpu_error_launch_failure: return "unspecified launch failure";
    default: return "unrecognized error code";
  }
}
