// What a level and the whole process did, and what a stop request left:
// the lines that close a level, the run and a stopped run.
#pragma once

#include "run/mystuff.h"

// "bit level totals: ..." with the candidates tested, the raw candidates,
// the time and the rates of the level's classes run by this process.
void print_level_totals(const mystuff_t *mystuff);
// "run totals: ..." for all the classes of the process; nothing when it ran
// none.
void print_run_totals(const mystuff_t *mystuff);

// What became of the classes finished before a stop.
enum stop_checkpoint_t {
  stop_checkpoint_written,  // the checkpoint holds them
  stop_checkpoint_kept,     // none was written: the file stays as it was
  stop_checkpoints_off,     // Checkpoints=0
};
// Which classes of the level were finished when a stop request ended it
// (`part_way`: the class class_number stopped in the middle), where they are
// kept, and what running again does.
void print_stop_summary(const mystuff_t *mystuff, bool part_way, stop_checkpoint_t checkpoint);
