// ruzo: trial factoring of double Mersenne and Fermat numbers.
#include <cstdio>

#include "driver/assignment_loop.h"
#include "driver/command_line.h"
#include "driver/config.h"
#include "driver/exit_status.h"
#include "driver/instance_lock.h"
#include "driver/signals.h"
#include "driver/startup.h"
#include "driver/version.h"
#include "gpu/runtime.h"
#include "run/mystuff.h"

int main(int argc, char **argv)
{
  // Whole lines reach a log even when the process ends abruptly.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  // Static: the stop-signal handler keeps a pointer to it, and a signal may
  // still land while the process exits after main has returned.
  static mystuff_t mystuff;
  mystuff_init(&mystuff);
  int device = 0;

  switch (parse_command_line(argc, argv, &mystuff, &device)) {
    case command_line_exit:
      return EXIT_STATUS_DONE;
    case command_line_fail:
      return EXIT_STATUS_FATAL;
    case command_line_run:
      break;
  }
  if (take_instance_lock() != 0) return EXIT_STATUS_FATAL;

  std::printf("%s v%s (%dbit built)\n\n", RUZO_NAME, RUZO_VERSION, static_cast<int>(sizeof(void *) * 8));
  if (mystuff.verbosity > 0) {
    std::printf("Compiletime options\n");
    std::printf("  THREADS_PER_BLOCK         %d\n", THREADS_PER_BLOCK);
    std::printf("  MORE_CLASSES              enabled\n");
  }

  read_config(&mystuff);

  int runtime_version = 0, driver_version = 0;
  gpu_runtime_version(&runtime_version);
  gpu_driver_version(&driver_version);
  if (check_gpu_versions(gpu_build_version(), runtime_version, driver_version, mystuff.verbosity))
    return EXIT_STATUS_FATAL;

  if (gpu_set_device(device) != 0) {
    std::printf("cudaSetDevice(%d) failed\n", device);
    print_last_CUDA_error();
    return EXIT_STATUS_FATAL;
  }
  gpu_device_properties_t deviceinfo;
  gpu_get_device_properties(&deviceinfo, device);
  if (check_gpu_device(&deviceinfo, &mystuff)) return EXIT_STATUS_FATAL;

  gpu_set_blocking_sync();
  if (mystuff.verbosity > 0) std::printf("\n");

  if (allocate_result_buffers(&mystuff, gpu_host_alloc, gpu_malloc)) return EXIT_STATUS_FATAL;

  register_signal_handler(&mystuff);
  const exit_status_t status = run_assignments(&mystuff);

  release_buffers(&mystuff);
  return status;
}
