#include "report/report_clock.h"

#include <chrono>

namespace {

std::time_t system_clock() { return std::time(nullptr); }

// Steady, so that a clock set back does not make the time left jump.
unsigned long long system_us_clock()
{
  using namespace std::chrono;
  return static_cast<unsigned long long>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

report_clock_t current_clock = system_clock;
report_us_clock_t current_us_clock = system_us_clock;

}  // namespace

void report_set_clock(report_clock_t clock) { current_clock = clock != nullptr ? clock : system_clock; }

std::time_t report_now() { return current_clock(); }

void report_set_us_clock(report_us_clock_t clock) { current_us_clock = clock != nullptr ? clock : system_us_clock; }

unsigned long long report_now_us() { return current_us_clock(); }
