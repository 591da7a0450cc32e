// ruzo: trial factoring of double Mersenne and Fermat numbers.
#include <cstdio>

#include "driver/assignment_loop.h"
#include "driver/command_line.h"
#include "driver/config.h"
#include "driver/estimate.h"
#include "driver/exit_status.h"
#include "driver/instance_lock.h"
#include "driver/signals.h"
#include "driver/startup.h"
#include "driver/version.h"
#include "gpu/runtime.h"
#include "grid/grid.h"
#include "report/run_totals.h"
#include "run/mystuff.h"
#include "selftest/selftest.h"

int main(int argc, char **argv)
{
  // Whole lines reach a log even when the process ends abruptly.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  // Static: the stop-signal handler keeps a pointer to it, and a signal may
  // still land while the process exits after main has returned.
  static mystuff_t mystuff;
  mystuff_init(&mystuff);
  int device = 0, worker_threads = 0;

  const command_line_action_t action = parse_command_line(argc, argv, &mystuff, &device, &worker_threads);
  switch (action) {
    case command_line_exit:
      return EXIT_STATUS_DONE;
    case command_line_fail:
      return EXIT_STATUS_FATAL;
    case command_line_run:
      if (take_instance_lock() != 0) return EXIT_STATUS_FATAL;
      break;
    case command_line_selftest:
    case command_line_selftest_long:
      // Reads and writes no file, so it takes no lock and may run anywhere.
      break;
    case command_line_estimate:
      // Reads the files of a run but writes none, so it takes no lock and
      // may run beside the search it estimates.
      break;
  }

  std::printf("%s v%s (%dbit built)\n\n", RUZO_NAME, RUZO_VERSION, static_cast<int>(sizeof(void *) * 8));
  // Under a BOINC client its init data names the device and the threads.
  if (grid_start(&mystuff, &device, &worker_threads) != 0) return EXIT_STATUS_FATAL;
  if (worker_threads > 0 && gpu_set_worker_threads(worker_threads) != 0)
    std::printf("WARNING: option \"-t\" sets the worker threads of the cpu build; this build ignores it\n");
  if (mystuff.verbosity > 0) {
    std::printf("Compiletime options\n");
    std::printf("  THREADS_PER_BLOCK         %d\n", THREADS_PER_BLOCK);
    std::printf("  MORE_CLASSES              enabled\n");
  }
  const bool reads_the_work = action == command_line_run || action == command_line_estimate;
  if (reads_the_work) read_config(&mystuff);
  if (open_device(&mystuff, device) != 0) return grid_finish(EXIT_STATUS_FATAL);

  if (action == command_line_estimate) {
    const exit_status_t status = run_estimate(&mystuff);
    release_buffers(&mystuff);
    return grid_finish(status);
  }
  if (action != command_line_run) {
    const int status =
        run_selftest(&mystuff, device, action == command_line_selftest_long ? selftest_long : selftest_short);
    release_buffers(&mystuff);
    return grid_finish(status);
  }

  register_signal_handler(&mystuff);
  const exit_status_t status = run_assignments(&mystuff);
  print_run_totals(&mystuff);

  release_buffers(&mystuff);
  return grid_finish(status);
}
