/*
 * Keeps one process-wide clock pointer, initially the system clock, through which every report_now
 * call reads the time.
 */
#include "report/report_clock.h"

namespace {

std::time_t system_clock() { return std::time(nullptr); }

report_clock_t current_clock = system_clock;

}  // namespace

void report_set_clock(report_clock_t clock) { current_clock = clock != nullptr ? clock : system_clock; }

std::time_t report_now() { return current_clock(); }
