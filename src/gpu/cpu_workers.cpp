#include "gpu/cpu_workers.h"

#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

int set_count = 0;
bool counted = false;

// The CPUs of the process's affinity mask, which a service manager, taskset
// or a container may narrow to a few of the machine's.
int usable_cpus()
{
  for (int cpus = 1024; cpus <= 1 << 20; cpus *= 2) {
    cpu_set_t *set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    const int rc = sched_getaffinity(0, size, set);
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return count > 0 ? count : 1;
    if (errno != EINVAL) break;  // EINVAL: a mask of more CPUs than this
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

int count_from_environment()
{
  const int usable = usable_cpus();
  const char *text = std::getenv("RUZO_CPU_THREADS");
  if (text == nullptr || *text == '\0') return usable;
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno == 0 && *end == '\0' && value >= 1 && value <= cpu_worker_limit) return static_cast<int>(value);
  std::printf(
      "WARNING: RUZO_CPU_THREADS=\"%s\" is not a number from 1 to %d, using %d worker thread%s (the CPUs "
      "this process may run on)\n",
      text, cpu_worker_limit, usable, usable == 1 ? "" : "s");
  return usable;
}

}  // namespace

int cpu_worker_count()
{
  static const int count = [] {
    counted = true;
    return set_count > 0 ? set_count : count_from_environment();
  }();
  return count;
}

bool cpu_set_worker_count(int workers)
{
  if (counted) return false;
  set_count = workers;
  return true;
}
