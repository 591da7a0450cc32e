// The share of a work unit done, for the client's progress bar: tested
// classes over all lines and bit levels of the work unit's worktodo file.
// The worktodo file loses its finished lines and levels as the work goes
// on, so the count of the whole work unit is kept in a file of the slot
// the first time, and a later start counts what its file still holds.
#pragma once

#include "run/mystuff.h"

struct work_unit_share_t {
  double total;   // tested classes of the whole work unit
  double before;  // of them done before this process started
};

// Tested classes of the runnable lines of `workfile`, over all their levels
// (a level without any k has none).
double worktodo_classes(const char *workfile);

// Reads the work unit's count from `count_file`, or writes it there when
// the file does not exist yet (the work unit's first start).
work_unit_share_t work_unit_share_start(const char *workfile, const char *count_file);

// True when a start before this one finished every line of the work unit:
// its count is in `count_file`, and `workfile` holds nothing left to run.
bool work_unit_done_before(const char *workfile, const char *count_file);

// Fraction done (0 to 1) once the record's class_counter classes of its
// level are done, after the levels this process finished.
double work_unit_fraction(const work_unit_share_t &share, const mystuff_t *mystuff);
