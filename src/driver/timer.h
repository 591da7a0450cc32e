// Wall-clock stopwatch in microseconds, and its self-test.
#pragma once

#include <sys/time.h>

void timer_init(timeval *stopwatch);
// Microseconds since timer_init; the stopwatch keeps running.
unsigned long long timer_diff(const timeval *stopwatch);
// Busy-loops on the clock for ten seconds and reports its steps.
void timertest();
