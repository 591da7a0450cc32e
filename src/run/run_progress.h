// How far the work has come and how long the rest will take, kept in the
// record's run_progress_t. The time left is the mean time of the classes
// run so far in the level times the classes left; levels still to come are
// weighed by their k against the level under way.
#pragma once

#include "run/mystuff.h"

// The assignment loop took a line: its levels from bit_min to bit_max.
void progress_start_assignment(mystuff_t *mystuff);
// tf starts the level bit_min .. bit_max_stage, which holds k.
void progress_start_level(mystuff_t *mystuff);
// A tested class of the level was run (its statistics are in the record,
// its count of tested candidates in h_RES).
void progress_class_done(mystuff_t *mystuff);
// The level holds no k: nothing of it runs, but it is done.
void progress_level_without_k(mystuff_t *mystuff);
// The level ended, finished or cut short by a stop request: its time
// counts to the process's totals either way.
void progress_level_ended(mystuff_t *mystuff, bool finished);

unsigned long long progress_level_elapsed_us(const mystuff_t *mystuff);
// Milliseconds left of the level, and of the whole assignment; false while
// no class of the level was timed.
bool progress_level_left_ms(const mystuff_t *mystuff, unsigned long long *ms);
bool progress_assignment_left_ms(const mystuff_t *mystuff, unsigned long long *ms);
// Share of the assignment's tested classes done, in percent; false when
// no assignment was taken.
bool progress_assignment_percent(const mystuff_t *mystuff, double *percent);
