// What the BOINC client's init data decides over the command line.
#pragma once

struct APP_INIT_DATA;

struct grid_settings_t {
  int device;          // the GPU the client assigned (cuda build), else -d
  int worker_threads;  // the client's CPU count (cpu build), else -t (0: all CPUs)
  double checkpoint_period_s;
};

// `device` and `worker_threads` as the command line gave them; init data
// without the client's values (a standalone run) leaves them.
grid_settings_t grid_settings_from_init_data(const APP_INIT_DATA &init_data, bool gpu_build, int device,
                                             int worker_threads);
