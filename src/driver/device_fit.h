// What the selected device must hold for the run: code the device can run,
// and the shared memory of every factor-test launch the settings lead to.
#pragma once

#include <cstddef>

#include "gpu/runtime.h"
#include "run/mystuff.h"

// The largest dynamic shared memory a factor-test launch of the run asks
// for: the fewest primes sieve (the ini's count as the sieve fits it, or the
// fewest of the automatic choice) leave the most survivors.
unsigned largest_kernel_shared_bytes(const mystuff_t *mystuff, int gpu_sieve_processing_size);

// GPUSieveProcessSize made to fit the device: where a block of the kernels'
// static shared memory `static_bytes` and the largest launch's dynamic share
// is more than the device's `max_shared_bytes`, the largest process size that
// fits (a multiple of 8 Ki bits that divides the sieve size) is used, with a
// warning naming the limit. Returns 0, or 1 after an error line when not even
// the smallest fits.
int fit_process_size(mystuff_t *mystuff, size_t static_bytes, int max_shared_bytes);

// The kernels' static shared memory, asked of the device for one kernel;
// where the binary holds no code for the device, says so and returns 1.
int check_device_code(const gpu_device_properties_t *deviceinfo, size_t *static_bytes);
