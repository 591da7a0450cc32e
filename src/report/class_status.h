// The status line inside a long class: a class of a large range can run for
// hours, so every CLASS_STATUS_INTERVAL_US of it a line shows the candidates
// done, the rate and the time to the class's end, in the progress line's
// style (overwriting itself in compact mode like the progress lines).
#pragma once

#include "run/mystuff.h"

#define CLASS_STATUS_INTERVAL_US 60000000ull

struct class_status_t {
  unsigned long long started_us;  // the report clock at the class's start
  unsigned long long shown_us;    // ... at the last status line, or the start
  unsigned long long candidates;  // k of the class to test from its start
};

// The class starts with `candidates` k to test.
void class_status_start(class_status_t *status, unsigned long long candidates);
// `done` of them are tested: prints the line when the interval has passed.
void class_status_after_segment(class_status_t *status, const mystuff_t *mystuff, unsigned long long done);
