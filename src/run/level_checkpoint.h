// The checkpoint of the bit level under way and its companion as the run
// writes them: after classes, at a stop, and between the segments of a long
// class, so that a kill or a power cut during a class of hours loses at most
// the checkpoint delay.
#pragma once

#include <sys/time.h>

#include "run/mystuff.h"
#include "run/range_result.h"

// A checkpoint and, once it is in place, its companion with `result`; a
// failed write leaves the old checkpoint and its companion and marks the
// file error in the record. Returns 0 when the new checkpoint is in place.
int write_level_checkpoint(mystuff_t *mystuff, int class_index, int factors, unsigned long long done,
                           const range_result_t *result);

// The cadence: more whole seconds than CheckpointDelay have passed on the
// stopwatch of the last write (in the BOINC build: the client says so).
bool checkpoint_due(const mystuff_t *mystuff, const timeval *last_write);
// A checkpoint the cadence writes: its stopwatch restarts first, and the
// grid layer hears of the write. Returns as write_level_checkpoint.
int write_due_checkpoint(mystuff_t *mystuff, timeval *last_write, int class_index, int factors,
                         unsigned long long done, const range_result_t *result);

// A class run on the whole device whose checkpoints may move inside it.
struct class_checkpoints_t {
  int class_index;
  unsigned long long class_k;    // its first k
  int factors;                   // of the level before the class
  const range_result_t *result;  // of the level before the class
  timeval *last_write;           // restarted by each write, as after classes
};

// A between_segments_t call, its context a class_checkpoints_t: once a
// checkpoint is due, the place in the class and, in the companion, its
// checksum so far. Not in a class that has found a factor: the factor is
// reported at the class's end and checkpointed there, while a checkpoint
// past it would lose it. Returns the runtime error of reading the device.
int checkpoint_between_segments(void *context, mystuff_t *mystuff, unsigned long long next_k);
