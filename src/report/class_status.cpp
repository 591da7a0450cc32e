/*
 * Prints a throttled status line while a class runs. class_status_start must come first, since it
 * sets the start time and the total from which each later call works out rate and time left; that
 * state lives in the caller's class_status_t.
 */
#include "report/class_status.h"

#include <cstdio>

#include "report/compact_line.h"
#include "report/report_clock.h"
#include "report/report_units.h"

void class_status_start(class_status_t *status, unsigned long long candidates)
{
  status->started_us = report_now_us();
  status->shown_us = status->started_us;
  status->candidates = candidates;
}

void class_status_after_segment(class_status_t *status, const mystuff_t *mystuff, unsigned long long done)
{
  const unsigned long long now = report_now_us();
  // Nothing to say before the interval, nor once the class is done.
  if (now < status->shown_us + CLASS_STATUS_INTERVAL_US || done == 0 || done >= status->candidates) return;
  // Counting from now, not from the time the line fell due, gives one line after a slow segment
  // instead of several in a row.
  status->shown_us = now;

  const unsigned long long elapsed_us = now - status->started_us;
  // The divisor is at least one interval, so it is not zero. Candidates per microsecond equal
  // millions per second: 6e9 in 60 s is 100.
  const double rate = static_cast<double>(done) / static_cast<double>(elapsed_us);  // per microsecond
  const unsigned long long left = status->candidates > done ? status->candidates - done : 0;
  char done_text[32], total_text[32], left_text[16];
  format_count(done_text, sizeof(done_text), static_cast<double>(done));
  format_count(total_text, sizeof(total_text), static_cast<double>(status->candidates));
  format_time_left(left_text, sizeof(left_text), true,
                   static_cast<unsigned long long>(static_cast<double>(left) / rate / 1000.0) + 500);
  const int length =
      std::printf("%4d/4620 | %8s of %8s | %6.0fs | %s | %6.2fM/s | class under way", mystuff->class_number,
                  done_text, total_text, elapsed_us / 1e6, left_text, rate);
  if (mystuff->printmode == 1) {
    for (size_t pad = compact_line_padding(static_cast<size_t>(length)); pad > 0; --pad)
      std::fputc(' ', stdout);
    std::fputc('\r', stdout);
  } else {
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}
