#include "gpu/cpu_fault_injection.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/runtime.h"

namespace {

struct fault_plan {
  std::atomic<int> kind{-1};                 // the kind that breaks, -1: none
  std::atomic<unsigned long long> left{0};   // calls of it until the break
  std::atomic<bool> broken{false};
};

// RUZO_CPU_FAULT=launch:N or copy:N; anything else is refused at once, so
// that a mistyped test cannot pass without its fault.
void read_environment(fault_plan &plan)
{
  const char *value = std::getenv("RUZO_CPU_FAULT");
  if (value == nullptr) return;
  unsigned long long nth = 0;
  char kind[8] = {};
  int used = 0;
  if (std::sscanf(value, "%7[a-z]:%llu%n", kind, &nth, &used) != 2 || value[used] != '\0' || nth == 0 ||
      (std::strcmp(kind, "launch") != 0 && std::strcmp(kind, "copy") != 0)) {
    std::fprintf(stderr, "ruzo: RUZO_CPU_FAULT must be launch:N or copy:N with N >= 1, not \"%s\"\n", value);
    std::exit(1);
  }
  plan.kind = std::strcmp(kind, "launch") == 0 ? cpu_fault_launch : cpu_fault_copy;
  plan.left = nth;
}

fault_plan &the_plan()
{
  static fault_plan *const plan = [] {
    fault_plan *p = new fault_plan;
    read_environment(*p);
    return p;
  }();
  return *plan;
}

}  // namespace

int cpu_fault_check(cpu_fault_kind_t kind)
{
  fault_plan &plan = the_plan();
  if (plan.kind.load(std::memory_order_relaxed) == kind && !plan.broken.load(std::memory_order_relaxed) &&
      plan.left.fetch_sub(1) == 1)
    plan.broken = true;
  return cpu_fault_sticky();
}

int cpu_fault_sticky()
{
  return the_plan().broken.load(std::memory_order_relaxed) ? gpu_error_launch_failure : gpu_success;
}
