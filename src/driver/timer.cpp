/*
 * Measures elapsed time as the difference between two gettimeofday readings, and tests that clock
 * by polling it. The start lives in the caller's timeval, so stopwatches are independent, and
 * timer_init must fill it before timer_diff reads it.
 */
#include "driver/timer.h"

#include <cstdio>

void timer_init(timeval *stopwatch) { gettimeofday(stopwatch, nullptr); }

// From 10 s 900000 us to 12 s 100000 us this gives 2 * 1000000 + 100000 - 900000 = 1200000.
unsigned long long timer_diff(const timeval *stopwatch)
{
  timeval now;
  gettimeofday(&now, nullptr);
  // Unsigned on purpose: a clock set back wraps to a huge step.
  return (static_cast<unsigned long long>(now.tv_sec) - static_cast<unsigned long long>(stopwatch->tv_sec)) *
             1000000ull +
         static_cast<unsigned long long>(now.tv_usec) - static_cast<unsigned long long>(stopwatch->tv_usec);
}

void timertest()
{
  std::printf("checking timer functions\n");
  timeval start;
  timer_init(&start);
  unsigned long long measurements = 0, zero_steps = 0, negative_steps = 0, positive_steps = 0;
  unsigned long long smallest = 1000000, biggest = 0, last = 0;
  for (;;) {
    ++measurements;
    unsigned long long t = timer_diff(&start);
    // An unchanged reading leaves last as it is and skips the end test, which the same value has
    // already passed.
    if (t == last) {
      ++zero_steps;
      continue;
    }
    if (t < last) {
      ++negative_steps;
    } else {
      ++positive_steps;
      unsigned long long step = t - last;
      if (step < smallest) smallest = step;
      if (step > biggest) biggest = step;
    }
    // The first reading of 10000000 us or more is still counted above before it ends the loop.
    if (t > 9999999) break;
    last = t;
  }
  std::printf("  %llu time measurements within ten seconds\n", measurements);
  std::printf("  negative steps: %llu\n", negative_steps);
  std::printf("  zero steps:     %llu\n", zero_steps);
  std::printf("  positive steps: %llu\n", positive_steps);
  std::printf("  smallest (non-zero) time step: %lluusec\n", smallest);
  std::printf("  biggest time step:             %lluusec\n", biggest);
}
