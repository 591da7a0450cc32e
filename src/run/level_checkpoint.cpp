/*
 * Writes a level's checkpoint and companion, both after classes and inside a long one. Both routes
 * end in write_level_checkpoint; the route between segments first reads the device's factor count
 * and checksum words to build the class's partial result.
 */
#include "run/level_checkpoint.h"

#include "bignum/result_layout.h"
#include "driver/timer.h"
#include "gpu/runtime.h"
#include "grid/grid.h"
#include "run/checkpoint.h"
#include "run/checkpoint_companion.h"

int write_level_checkpoint(mystuff_t *mystuff, int class_index, int factors, unsigned long long done,
                           const range_result_t *result)
{
  if (checkpoint_write(mystuff->fermat, mystuff->exponent, mystuff->bit_min, mystuff->bit_max_stage,
                       mystuff->k_min, mystuff->k_max, class_index, factors, done) == 0) {
    companion_write(mystuff->fermat, mystuff->exponent, result);
    return 0;
  }
  mystuff->file_error = 1;
  return 1;
}

bool checkpoint_due(const mystuff_t *mystuff, const timeval *last_write)
{
  return grid_checkpoint_due(timer_diff(last_write) / 1000000, mystuff->checkpointdelay);
}

int write_due_checkpoint(mystuff_t *mystuff, timeval *last_write, int class_index, int factors,
                         unsigned long long done, const range_result_t *result)
{
  // Restarting before the write makes a failed one wait a full delay before the next try.
  timer_init(last_write);
  const int failed = write_level_checkpoint(mystuff, class_index, factors, done, result);
  grid_checkpoint_written();
  return failed;
}

int checkpoint_between_segments(void *context, mystuff_t *mystuff, unsigned long long next_k)
{
  class_checkpoints_t *const checkpoints = static_cast<class_checkpoints_t *>(context);
  if (!checkpoint_due(mystuff, checkpoints->last_write)) return 0;
  unsigned factors_found;
  if (const int error = gpu_copy_to_host(&factors_found, mystuff->d_RES, sizeof(factors_found))) return error;
  // The stopwatch keeps running here, so the write stays due at the class's end.
  if (factors_found != 0) return 0;
  // The class's checksum words so far, where its end leaves them.
  if (const int error = gpu_copy_to_host(mystuff->h_RES + RESULT_CHECKSUM_WORD, mystuff->d_RES + RESULT_CHECKSUM_WORD,
                                         RESULT_CHECKSUM_WORDS * sizeof(unsigned)))
    return error;
  const range_result_t paused = range_result_paused(checkpoints->result, mystuff->h_RES, checkpoints->class_index);
  // Candidates of one class lie NUM_CLASSES apart: class_k 5 and next_k 13865 give 13860 / 4620 =
  // 3 done. A stored 0 would read back as a finished class.
  write_due_checkpoint(mystuff, checkpoints->last_write, checkpoints->class_index, checkpoints->factors,
                       (next_k - checkpoints->class_k) / NUM_CLASSES, &paused);
  return 0;
}
