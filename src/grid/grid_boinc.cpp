// The BOINC application: the client's API in place of the plain behaviour.
#include <app_ipc.h>
#include <boinc_api.h>
#include <error_numbers.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "driver/exit_status.h"
#include "grid/boinc_init_data.h"
#include "grid/grid.h"
#include "grid/work_unit_share.h"

namespace {

#ifdef RUZO_BACKEND_CUDA
constexpr bool gpu_build = true;
#else
constexpr bool gpu_build = false;
#endif

// The work unit's count of classes, kept in the slot across restarts.
const char *const work_unit_count_file = "ruzo_work_unit_classes";
// How long after a suspension the client may start the work unit again.
const int suspended_restart_delay_s = 60;

enum client_request_t { no_request, request_quit, request_suspend, request_abort };

// Set once the API is up: the run to stop, and the sign that there is a
// client to finish with.
mystuff_t *stop_target = nullptr;
std::atomic<int> client_request{no_request};
bool share_known = false;
work_unit_share_t share;

client_request_t request_of(const BOINC_STATUS &status)
{
  return status.abort_request  ? request_abort
         : status.quit_request ? request_quit
         : status.suspended    ? request_suspend
                               : no_request;
}

// The API's timer thread calls this about once a second. The first request
// of the client becomes the stop request a first Ctrl-C makes: the run
// stops after the segment under way and writes its checkpoint first.
void poll_client()
{
  BOINC_STATUS status;
  boinc_get_status(&status);
  int expected = no_request;
  const client_request_t request = request_of(status);
  if (request == no_request || !client_request.compare_exchange_strong(expected, request)) return;
  static const char *const asked[] = {"", "quit", "suspend", "abort"};
  std::printf("the BOINC client asked ruzo to %s: it will exit once the checkpoint is written\n",
              asked[request]);
  int running = 0;
  __atomic_compare_exchange_n(&stop_target->quit, &running, 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

void print_settings(const grid_settings_t &settings)
{
  std::printf("BOINC\n");
  std::printf("  client                    %s\n", boinc_is_standalone() ? "none (standalone)" : "attached");
  if (gpu_build)
    std::printf("  device                    %d\n", settings.device);
  else if (settings.worker_threads > 0)
    std::printf("  worker threads            %d\n", settings.worker_threads);
  std::printf("  checkpoint period         %.0fs\n\n", settings.checkpoint_period_s);
}

// Leaves without telling the client the work unit is done: it starts it
// again from the checkpoint. Nothing runs at exit, so that the API's timer
// thread finds nothing torn down under it.
[[noreturn]] void leave(int status)
{
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

int grid_start(mystuff_t *mystuff, int *device, int *worker_threads)
{
  BOINC_OPTIONS options;
  boinc_options_defaults(options);
  // Quit, suspend and abort wait for the checkpoint: the API must not act on them itself.
  options.direct_process_action = 0;
  // The thread that feeds a GPU must not wait behind the host's other work.
  options.normal_thread_priority = gpu_build ? 1 : 0;
  if (const int rc = boinc_init_options(&options)) {
    std::printf("ERROR: boinc_init_options() failed (%d)\n", rc);
    return 1;
  }
  APP_INIT_DATA init_data;
  boinc_get_init_data(init_data);
  const grid_settings_t settings =
      grid_settings_from_init_data(init_data, gpu_build, *device, *worker_threads);
  *device = settings.device;
  *worker_threads = settings.worker_threads;
  if (mystuff->verbosity > 0) print_settings(settings);
  stop_target = mystuff;
  boinc_register_timer_callback(poll_client);
  return 0;
}

int grid_finish(int status)
{
  if (stop_target == nullptr) return status;
  switch (client_request.load()) {
    case request_quit:
      leave(0);
    case request_abort:
      leave(EXIT_ABORTED_BY_CLIENT);
    case request_suspend:
      // Out of memory and off the device until the client resumes it.
      std::fflush(nullptr);
      boinc_temporary_exit(suspended_restart_delay_s, "suspended");
      leave(0);
    default:
      break;
  }
  // A stop signal: the work unit is not done.
  if (status == EXIT_STATUS_STOPPED) leave(status);
  // A start after the last line was retired (a stop or a crash came just
  // before boinc_finish) finds no work: the work unit is done all the same.
  if (status == EXIT_STATUS_NO_WORK &&
      work_unit_done_before(stop_target->workfile, grid_file_name(work_unit_count_file).c_str())) {
    std::printf("every line of the work unit was done before this start\n");
    status = EXIT_STATUS_DONE;
  }
  return boinc_finish(status);
}

std::string grid_file_name(const char *logical)
{
  std::string physical;
  if (boinc_resolve_filename_s(logical, physical) != 0) return logical;
  return physical;
}

void grid_class_done(const mystuff_t *mystuff)
{
  if (!share_known) {
    // The first class of this process: the worktodo file is still as it started.
    share = work_unit_share_start(mystuff->workfile, grid_file_name(work_unit_count_file).c_str());
    share_known = true;
  }
  boinc_fraction_done(work_unit_fraction(share, mystuff));
}

bool grid_checkpoint_due(unsigned long long, int) { return boinc_time_to_checkpoint() != 0; }

void grid_checkpoint_written() { boinc_checkpoint_completed(); }
