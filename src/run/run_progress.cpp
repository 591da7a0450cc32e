/*
 * Turns events of the run into counters and estimates. tf opens a level here, reports each class
 * it ran and closes the level; the level's counters restart each time while the run_ totals keep
 * growing. The estimates combine these counters with class_counter, which tf advances itself, also
 * over classes that a checkpoint lets it skip.
 */
#include "run/run_progress.h"

#include "grid/grid.h"
#include "report/report_clock.h"
#include "run/k_range.h"
#include "run/range_checksum.h"

namespace {

// k of the level bit_lo .. bit_hi of the record's assignment.
double level_k_count(const mystuff_t *m, int bit_lo, int bit_hi)
{
  const k_range_t k = effective_k_range(m->fermat, m->exponent, bit_lo, bit_hi, m->k_min, m->k_max);
  // Both ends count, so 10 .. 14 gives 5. An empty range must be caught first, or the unsigned
  // difference would wrap to a huge count.
  return k.lo > k.hi ? 0.0 : static_cast<double>(k.hi - k.lo) + 1.0;
}

int classes_left(const mystuff_t *m)
{
  // tf raises class_counter before it runs a class, so the class under way already counts as gone.
  return m->class_counter < NUM_TESTED_CLASSES ? NUM_TESTED_CLASSES - m->class_counter : 0;
}

// Milliseconds for `classes` more classes at the level's mean so far,
// rounded as the progress line has always rounded its estimate.
bool time_for_classes(const mystuff_t *m, double classes, unsigned long long *ms)
{
  const run_progress_t &p = m->progress;
  // Classes skipped through a checkpoint are not in level_classes_run; they took no time here and
  // would pull the mean down.
  if (p.level_classes_run <= 0) return false;
  // 3 classes in 6,000,000 us give a mean of 2,000,000 us, so 10 more come to 20,000 + 500 ms.
  const double mean_us = static_cast<double>(progress_level_elapsed_us(m)) / p.level_classes_run;
  *ms = static_cast<unsigned long long>(classes * mean_us / 1000.0) + 500;
  return true;
}

}  // namespace

void progress_start_assignment(mystuff_t *m)
{
  run_progress_t &p = m->progress;
  // Bits 70 to 73 make three levels with stages at 1, otherwise one.
  p.assignment_levels = m->stages == 1 && m->bit_max - m->bit_min > 1 ? m->bit_max - m->bit_min : 1;
  p.assignment_levels_done = 0;
}

void progress_start_level(mystuff_t *m)
{
  run_progress_t &p = m->progress;
  p.level_k = level_k_count(m, m->bit_min, m->bit_max_stage);
  p.later_levels_k = 0.0;
  // Later levels are one bit each; with Stages=0 the level is the whole line.
  for (int bit = m->bit_max_stage; bit < m->bit_max; ++bit)
    p.later_levels_k += level_k_count(m, bit, bit + 1);
  p.level_started_us = report_now_us();
  p.level_classes_run = 0;
  p.level_raw_candidates = 0.0;
  p.level_tested = 0.0;
}

void progress_class_done(mystuff_t *m)
{
  run_progress_t &p = m->progress;
  // Converted before multiplying, so the product cannot overflow an integer.
  const double raw = static_cast<double>(m->class_chunks) * m->gpu_sieve_processing_size;
  // h_RES must still hold this class's results, so the call has to come before another class
  // replaces them.
  const double tested = static_cast<double>(class_checksum_of(m->h_RES).tested);
  ++p.level_classes_run;
  p.level_raw_candidates += raw;
  p.run_raw_candidates += raw;
  p.level_tested += tested;
  p.run_tested += tested;
  grid_class_done(m);
}

void progress_level_without_k(mystuff_t *m) { ++m->progress.assignment_levels_done; }

void progress_level_ended(mystuff_t *m, bool finished)
{
  run_progress_t &p = m->progress;
  p.run_us += progress_level_elapsed_us(m);
  // A level cut short stays out of the level counts; class_counter alone stands for its part in
  // the percentage.
  if (!finished) return;
  ++p.assignment_levels_done;
  ++p.run_levels;
}

unsigned long long progress_level_elapsed_us(const mystuff_t *m)
{
  const unsigned long long now = report_now_us();
  // A clock reading before the start gives 0 instead of wrapping.
  return now > m->progress.level_started_us ? now - m->progress.level_started_us : 0;
}

bool progress_level_left_ms(const mystuff_t *m, unsigned long long *ms)
{
  return time_for_classes(m, classes_left(m), ms);
}

bool progress_assignment_left_ms(const mystuff_t *m, unsigned long long *ms)
{
  const run_progress_t &p = m->progress;
  // The later levels at the pace of this one per k.
  const double later_classes = p.level_k > 0.0 ? NUM_TESTED_CLASSES * p.later_levels_k / p.level_k : 0.0;
  // With later levels holding 6 times this level's k, 6 * NUM_TESTED_CLASSES classes are added.
  // Summing before the conversion applies the rounding term once.
  return time_for_classes(m, classes_left(m) + later_classes, ms);
}

bool progress_assignment_percent(const mystuff_t *m, double *percent)
{
  const run_progress_t &p = m->progress;
  if (p.assignment_levels <= 0) return false;
  // One of three levels done and half the classes of the second gives 1.5 of 3, or 50 percent.
  const double done = static_cast<double>(p.assignment_levels_done) * NUM_TESTED_CLASSES + m->class_counter;
  *percent = done * 100.0 / (static_cast<double>(p.assignment_levels) * NUM_TESTED_CLASSES);
  return true;
}
