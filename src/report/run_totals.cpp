/*
 * Prints the lines that close a bit level, the run or a stopped run, on standard output only.
 * Level and run totals are read from the progress record in mystuff and share print_amount, while
 * the stop summary works from the class counters and the checkpoint state its caller passes.
 * Nothing here changes the run's state.
 */
#include "report/run_totals.h"

#include <cstdio>

#include "report/report_units.h"
#include "run/checkpoint.h"
#include "run/run_progress.h"

namespace {

// "<tested> candidates tested of <raw> raw in <time>, <rate>M/s tested, <rate>M/s raw"
void print_amount(double tested, double raw_candidates, unsigned long long us)
{
  char tested_text[32], raw_text[32], elapsed[48];
  format_count(tested_text, sizeof(tested_text), tested);
  format_count(raw_text, sizeof(raw_text), raw_candidates);
  format_elapsed(elapsed, sizeof(elapsed), us);
  // Candidates per microsecond are millions per second.
  const double per_us = us > 0 ? 1.0 / static_cast<double>(us) : 0.0;
  // 134220000 candidates in 2000000 us are 67.11 per microsecond, shown as "67.11M/s". With a time
  // of 0 both rates show as 0.00.
  std::printf("%s candidates tested of %s raw in %s, %.2fM/s tested, %.2fM/s raw\n", tested_text, raw_text,
              elapsed, tested * per_us, raw_candidates * per_us);
}

}  // namespace

void print_level_totals(const mystuff_t *m)
{
  std::printf("bit level totals: ");
  print_amount(m->progress.level_tested, m->progress.level_raw_candidates, progress_level_elapsed_us(m));
}

void print_run_totals(const mystuff_t *m)
{
  const run_progress_t &p = m->progress;
  // A run stopped within its first level still gets its line, with "0 bit levels finished", once
  // raw candidates have been counted.
  if (p.run_raw_candidates <= 0.0 && p.run_levels == 0) return;
  std::printf("run totals: %d bit level%s finished, ", p.run_levels, p.run_levels == 1 ? "" : "s");
  print_amount(p.run_tested, p.run_raw_candidates, p.run_us);
}

void print_stop_summary(const mystuff_t *m, bool part_way, stop_checkpoint_t checkpoint)
{
  // class_counter counts a class from its start.
  const int finished = part_way ? m->class_counter - 1 : m->class_counter;
  // Stopped inside the fifth class, class_counter is 5 and 4 are finished. class_number, printed
  // next, is the class's own number and not its place in this count.
  std::printf("stopped: %d of %d classes of %s from 2^%d to 2^%d finished", finished, NUM_TESTED_CLASSES,
              m->number_name, m->bit_min, m->bit_max_stage);
  if (part_way) std::printf(", class %d part-way", m->class_number);
  std::printf("\n");
  // With no class finished or begun, the checkpoint argument does not matter. A stop inside the
  // first class goes on, since a checkpoint can also hold a position within a class.
  if (finished == 0 && !part_way) {
    std::printf("running ruzo again starts this bit level anew\n");
    return;
  }
  char name[32];
  checkpoint_name(m->fermat, m->exponent, name, sizeof(name));
  switch (checkpoint) {
    case stop_checkpoint_written:
      std::printf("the checkpoint \"%s\" holds them: running ruzo again here resumes from it\n", name);
      break;
    case stop_checkpoint_kept:
      std::printf(
          "no checkpoint was written: \"%s\", if there is one, stays as it was, and running ruzo "
          "again resumes from it\n",
          name);
      break;
    case stop_checkpoints_off:
      std::printf("checkpoints are off (Checkpoints=0): running ruzo again starts this bit level anew\n");
      break;
  }
}
