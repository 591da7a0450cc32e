#include "grid/boinc_init_data.h"

#include <app_ipc.h>

#include <cmath>

#include "gpu/runtime.h"

grid_settings_t grid_settings_from_init_data(const APP_INIT_DATA &init_data, bool gpu_build, int device,
                                             int worker_threads)
{
  // A client that names no period leaves the API at its default.
  const double period =
      init_data.checkpoint_period > 0.0 ? init_data.checkpoint_period : DEFAULT_CHECKPOINT_PERIOD;
  grid_settings_t settings = {device, worker_threads, period};
  // The client numbers its GPUs from 0 and says -1 when it assigned none.
  if (gpu_build && init_data.gpu_device_num >= 0) settings.device = init_data.gpu_device_num;
  // A share of a CPU still needs one thread; more than the executor can
  // start are held at its limit.
  if (!gpu_build && init_data.ncpus > 0.0) {
    const double cpus = std::floor(init_data.ncpus);
    settings.worker_threads = cpus < 1.0                      ? 1
                              : cpus > GPU_WORKER_THREADS_MAX ? GPU_WORKER_THREADS_MAX
                                                              : static_cast<int>(cpus);
  }
  return settings;
}
