/*
 * Settles the number of workers at the first call and returns that same number from then on, so
 * changing the environment later has no effect.
 */
#include "gpu/cpu_workers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

int cpu_worker_count()
{
  static const int count = [] {
    const char *text = std::getenv("RUZO_CPU_THREADS");
    if (text != nullptr && *text != '\0') {
      char *end = nullptr;
      errno = 0;
      long value = std::strtol(text, &end, 10);
      // Text such as "8x", "0" or "5000" fails this test and falls through to the hardware count.
      if (errno == 0 && *end == '\0' && value > 0 && value <= 4096) return static_cast<int>(value);
    }
    unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
  }();
  return count;
}
