/*
 * Brings up the GPU for a run and gives its memory back at the end. open_device works in a fixed
 * order: versions are compared before a device is selected, the properties are checked before the
 * sieve process size is fitted to them, and buffers are allocated last. A step that fails makes it
 * return nonzero at once, except the blocking wait, which costs only a warning. What later code
 * needs, such as the device name, capability and buffer pointers, is left in the settings record.
 */
#include "driver/startup.h"

#include <cstdio>

#include "driver/device_fit.h"
#include "driver/version.h"
#include "sieve/gpusieve.h"

namespace {

// Shader cores per multiprocessor, for the capabilities whose count is known.
int shader_cores(int major, int minor)
{
  if (major == 2 && minor == 0) return 32;
  if (major == 2 && minor == 1) return 48;
  if (major == 3 && minor == 0) return 192;
  // Zero stands for an unknown count; check_gpu_device then prints the multiprocessors without a
  // core total.
  return 0;
}

}  // namespace

// Reading the error also resets it, so this belongs directly after the failed call, and a second
// call would not print the same error again.
void print_last_CUDA_error()
{
  int error = gpu_get_last_error();
  if (error != 0) std::printf("  cudaGetLastError() returned %d: %s\n", error, gpu_get_error_string(error));
}

int check_gpu_versions(int build_version, int runtime_version, int driver_version, int verbosity)
{
  if (verbosity > 0) {
    std::printf("\nCUDA version info\n");
    std::printf("  binary compiled for CUDA  %d.%d\n", build_version / 1000, build_version % 100);
    std::printf("  CUDA runtime version      %d.%d\n", runtime_version / 1000, runtime_version % 100);
    std::printf("  CUDA driver version       %d.%d\n", driver_version / 1000, driver_version % 100);
  }
  // Tested before the comparison below, which 0 would fail as well, with the advice to update a
  // driver that is not there.
  if (driver_version == 0) {
    std::printf("ERROR: no CUDA driver was found.  Is the NVIDIA driver installed and loaded?\n");
    return 1;
  }
  // A newer driver runs older code; the runtime must be the one built against.
  if (driver_version < build_version) {
    std::printf(
        "ERROR: current CUDA driver version is lower than the CUDA toolkit version used during compile!\n");
    std::printf("       Please update your graphics driver.\n");
    return 1;
  }
  // An exact match is required: with a build version of 12040, a driver of 12060 passes, but a
  // runtime of 12060 is refused although it is newer.
  if (runtime_version != build_version) {
    std::printf("ERROR: CUDA runtime version must match the CUDA toolkit version used during compile!\n");
    return 1;
  }
  return 0;
}

int check_gpu_device(const gpu_device_properties_t *deviceinfo, mystuff_t *mystuff)
{
  bool echo = mystuff->verbosity > 0;
  if (echo) {
    std::printf("\nCUDA device info\n");
    std::printf("  name                      %s\n", deviceinfo->name);
  }
  // Stored whatever the verbosity, and before the checks that may refuse the device. A name too
  // long for the field is cut short and still terminated.
  std::snprintf(mystuff->device_name, sizeof(mystuff->device_name), "%s", deviceinfo->name);
  mystuff->compcap_major = deviceinfo->major;
  mystuff->compcap_minor = deviceinfo->minor;
  if (echo) std::printf("  compute capability        %d.%d\n", deviceinfo->major, deviceinfo->minor);
  if (deviceinfo->major == 1) {
    std::printf("Sorry, devices with compute capability 1.x are not supported!\n");
    return 1;
  }
  if (echo) {
    std::printf("  maximum threads per block %d\n", deviceinfo->max_threads_per_block);
    // For example, 14 multiprocessors of capability 2.0 are reported with 14 * 32 = 448 shader
    // cores.
    int cores = shader_cores(deviceinfo->major, deviceinfo->minor);
    if (cores > 0)
      std::printf("  number of multiprocessors %d (%d shader cores)\n", deviceinfo->multiprocessor_count,
                  deviceinfo->multiprocessor_count * cores);
    else
      std::printf("  number of multiprocessors %d (unknown number of shader cores)\n",
                  deviceinfo->multiprocessor_count);
    std::printf("  clock rate                %dMHz\n", deviceinfo->clock_rate_khz / 1000);
  }
  if (deviceinfo->max_threads_per_block < THREADS_PER_BLOCK) {
    std::printf("\nERROR: THREADS_PER_BLOCK > deviceinfo.maxThreadsPerBlock\n");
    return 1;
  }
  return 0;
}

// The allocators are parameters that return 0 on success; open_device passes the runtime's own.
// The host buffer goes into the record before the device buffer is tried, so the record still
// holds it when the second allocation fails.
int allocate_result_buffers(mystuff_t *mystuff, gpu_allocator_t host_alloc, gpu_allocator_t device_alloc)
{
  const size_t bytes = RESULT_BUFFER_WORDS * sizeof(unsigned);
  void *pointer = nullptr;
  if (host_alloc(&pointer, bytes) != 0) {
    std::printf("ERROR: cudaHostAlloc(h_RES) failed\n");
    print_last_CUDA_error();
    return 1;
  }
  mystuff->h_RES = static_cast<unsigned *>(pointer);
  // Cleared so that the host address is not carried into the second allocation.
  pointer = nullptr;
  if (device_alloc(&pointer, bytes) != 0) {
    std::printf("ERROR: cudaMalloc(d_RES) failed\n");
    print_last_CUDA_error();
    return 1;
  }
  mystuff->d_RES = static_cast<unsigned *>(pointer);
  return 0;
}

int open_device(mystuff_t *mystuff, int device)
{
  // Without a driver the runtime reports version 0; a failed call leaves 0.
  int runtime_version = 0, driver_version = 0;
  gpu_runtime_version(&runtime_version);
  gpu_driver_version(&driver_version);
  // Drops an error left by the two version calls, which a later report would otherwise show as its
  // own. Their failure is not lost: a driver version still at 0 is refused by the check that
  // follows.
  gpu_get_last_error();
  if (check_gpu_versions(gpu_build_version(), runtime_version, driver_version, mystuff->verbosity)) return 1;

  if (gpu_set_device(device) != 0) {
    std::printf("cudaSetDevice(%d) failed\n", device);
    print_last_CUDA_error();
    return 1;
  }
  gpu_device_properties_t deviceinfo;
  if (gpu_get_device_properties(&deviceinfo, device) != 0) {
    std::printf("ERROR: cudaGetDeviceProperties(%d) failed\n", device);
    print_last_CUDA_error();
    return 1;
  }
  if (check_gpu_device(&deviceinfo, mystuff)) return 1;
  // Filled by the code check and then added to the dynamic share in the fit, so these two calls
  // cannot change places.
  size_t static_bytes = 0;
  if (check_device_code(&deviceinfo, &static_bytes)) return 1;
  if (fit_process_size(mystuff, static_bytes, deviceinfo.max_shared_bytes_per_block)) return 1;

  // Not fatal: the waiting host thread then spins instead of sleeping.
  if (gpu_set_blocking_sync() != 0) {
    std::printf("WARNING: cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync) failed, the host will spin while "
                "it waits\n");
    print_last_CUDA_error();
  }
  if (mystuff->verbosity > 0) std::printf("\n");
  // Nothing is allocated until every check has passed, so a refused device leaves no result
  // buffers to free.
  return allocate_result_buffers(mystuff, gpu_host_alloc, gpu_malloc);
}

void release_buffers(mystuff_t *mystuff)
{
  gpu_free(mystuff->d_RES);
  gpu_free_host(mystuff->h_RES);
  // Cleared so that the record keeps no address of freed memory.
  mystuff->d_RES = nullptr;
  mystuff->h_RES = nullptr;
  gpusieve_release(mystuff);
}
