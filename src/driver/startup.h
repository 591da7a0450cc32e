// The start-up steps between the settings and the first assignment: version
// and device checks with their information blocks, and the result buffers.
// Each prints what it reports and returns 0, or 1 when the process must end
// with status 1.
#pragma once

#include <cstddef>

#include "gpu/runtime.h"
#include "run/mystuff.h"

int check_gpu_versions(int build_version, int runtime_version, int driver_version, int verbosity);
int check_gpu_device(const gpu_device_properties_t *deviceinfo, mystuff_t *mystuff);

typedef int (*gpu_allocator_t)(void **pointer, size_t bytes);
int allocate_result_buffers(mystuff_t *mystuff, gpu_allocator_t host_alloc, gpu_allocator_t device_alloc);
// The steps above in their order: versions, device selection and checks,
// the blocking wait, the result buffers.
int open_device(mystuff_t *mystuff, int device);

// The result buffers and the sieve's device buffers.
void release_buffers(mystuff_t *mystuff);

// Reads and clears the runtime's last error, printing it when there is one.
void print_last_CUDA_error();
