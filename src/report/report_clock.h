// The clocks the reports read: the date and time they show, and the
// microseconds behind the estimates of the time left. The program keeps the
// system's clocks; tests fix them to get exact texts.
#pragma once

#include <ctime>

using report_clock_t = std::time_t (*)();
using report_us_clock_t = unsigned long long (*)();

// nullptr restores the system clock.
void report_set_clock(report_clock_t clock);
std::time_t report_now();

// A steady clock in microseconds, for how long the work has taken so far;
// nullptr restores the system's.
void report_set_us_clock(report_us_clock_t clock);
unsigned long long report_now_us();
