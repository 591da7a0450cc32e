// The clock the reports read for the dates and times they show. The program
// keeps the system clock; tests fix it to get exact texts.
#pragma once

#include <ctime>

using report_clock_t = std::time_t (*)();

// nullptr restores the system clock.
void report_set_clock(report_clock_t clock);
std::time_t report_now();
