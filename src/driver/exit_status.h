// How the process ended, for scripts and service managers that start it:
// each status names one situation, and the README's table lists them.
#pragma once

#include <unistd.h>

#include <cstdio>

enum exit_status_t {
  EXIT_STATUS_DONE = 0,          // all work done (also -h, --version, --timertest)
  EXIT_STATUS_FATAL = 1,         // bad command line, device or lock; a second stop signal
  EXIT_STATUS_STOPPED = 2,       // a stop signal ended the run; work remains, run again to resume
  EXIT_STATUS_NO_WORK = 3,       // no valid work found in the worktodo file
  EXIT_STATUS_FILE_ERROR = 4,    // results (text or JSON), worktodo or checkpoint file could not be written
  EXIT_STATUS_DEVICE_ERROR = 5,  // the device or its runtime failed during the run
};

// Ends the process at once from any thread, class threads included: the
// streams are flushed under their locks first. exit's own flush takes no
// lock, and racing with the main thread still printing it wrote lines twice.
[[noreturn]] inline void exit_from_any_thread(int status)
{
  std::fflush(nullptr);
  _exit(status);
}
