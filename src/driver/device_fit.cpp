/*
 * Keeps the shared memory of a factor-test block within what the device offers. check_device_code
 * supplies the static bytes, and fit_process_size adds them to the dynamic bytes worked out for a
 * sieve process size, lowering that setting in the record until the sum fits. The code check
 * therefore has to run first.
 */
#include "driver/device_fit.h"

#include <cstdio>

#include "kernels/kernel_table.h"
#include "run/class_launcher.h"
#include "sieve/sieve_primes.h"

namespace {

// 8 << 10 is 8192 bits; the messages shift sizes right by 10, so this one prints as 8.
constexpr int process_size_step = 8 << 10;  // bits

bool fits(const mystuff_t *mystuff, int process_size, size_t static_bytes, int max_shared_bytes)
{
  return static_bytes + largest_kernel_shared_bytes(mystuff, process_size) <=
         static_cast<size_t>(max_shared_bytes);
}

}  // namespace

unsigned largest_kernel_shared_bytes(const mystuff_t *mystuff, int gpu_sieve_processing_size)
{
  // The automatic choice takes its fewest primes for the lowest bit levels.
  const int requested = mystuff->gpu_sieve_primes_auto ? gpusieve_auto_primes(0, 0) : mystuff->gpu_sieve_primes;
  return kernel_shared_bytes(gpusieve_fit_primes(requested), gpu_sieve_processing_size);
}

int fit_process_size(mystuff_t *mystuff, size_t static_bytes, int max_shared_bytes)
{
  const int configured = mystuff->gpu_sieve_processing_size;
  if (fits(mystuff, configured, static_bytes, max_shared_bytes)) return 0;
  // Going downwards makes the first hit the largest. From 32768 bits the candidates are 24576,
  // 16384 and 8192; with a sieve of 1048576 bits, 24576 is passed over because it leaves a
  // remainder.
  for (int size = configured - process_size_step; size >= process_size_step; size -= process_size_step) {
    if (mystuff->gpu_sieve_size % size != 0 || !fits(mystuff, size, static_bytes, max_shared_bytes)) continue;
    std::printf("WARNING: GPUSieveProcessSize=%d needs %zu bytes of shared memory per block, more than the "
                "device's %d.  Using %d instead\n",
                configured >> 10, static_bytes + largest_kernel_shared_bytes(mystuff, configured),
                max_shared_bytes, size >> 10);
    // The record itself changes, so whatever reads the setting later works with the reduced size.
    mystuff->gpu_sieve_processing_size = size;
    return 0;
  }
  std::printf("ERROR: even GPUSieveProcessSize=%d needs %zu bytes of shared memory per block, more than the "
              "device's %d\n",
              process_size_step >> 10,
              static_bytes + largest_kernel_shared_bytes(mystuff, process_size_step), max_shared_bytes);
  return 1;
}

int check_device_code(const gpu_device_properties_t *deviceinfo, size_t *static_bytes)
{
  const int error = factor_kernel_static_shared_bytes(static_bytes);
  if (error == 0) return 0;
  std::printf("ERROR: this binary holds no code for the device (compute capability %d.%d): %s\n",
              deviceinfo->major, deviceinfo->minor, gpu_get_error_string(error));
  std::printf("       Build it for the device, with -DCMAKE_CUDA_ARCHITECTURES=%d%d\n", deviceinfo->major,
              deviceinfo->minor);
  // Reading the last error resets it, so a later report does not show this one again.
  gpu_get_last_error();
  return 1;
}
