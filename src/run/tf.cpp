#include "run/tf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "driver/timer.h"
#include "gpu/runtime.h"
#include "kernels/kernel_table.h"
#include "report/json_result.h"
#include "report/result_lines.h"
#include "report/run_totals.h"
#include "run/checkpoint.h"
#include "run/checkpoint_companion.h"
#include "run/class_launcher.h"
#include "run/concurrent_classes.h"
#include "run/k_range.h"
#include "run/level_checkpoint.h"
#include "run/range_result.h"
#include "run/run_progress.h"

namespace {

// "[d ][h ][m ]s.mmm" with the larger fields shown as far as `scale_ms`
// (the estimated total) needs them.
void print_duration(unsigned long long scale_ms, unsigned long long days, unsigned long long hours,
                    unsigned long long minutes, unsigned long long seconds, unsigned long long millis)
{
  // The scale decides, not the field's own value: with an estimate of 2 hours, an elapsed 5
  // minutes still prints an hour field of 0, so both durations show the same fields.
  if (scale_ms > 86400000ull) std::printf("%llud ", days);
  if (scale_ms > 3600000ull) std::printf("%2lluh ", hours);
  if (scale_ms > 60000ull) std::printf("%2llum ", minutes);
  std::printf("%2llu.%03llus\n", seconds, millis);
}

void print_time_report(unsigned long long elapsed_us, int classes_before_restart)
{
  unsigned long long ms = elapsed_us / 1000;
  unsigned long long r = static_cast<unsigned long long>(classes_before_restart);
  // A checkpoint past the last tested class leaves nothing to extrapolate from.
  unsigned long long estimate =
      r < NUM_TESTED_CLASSES ? ms * NUM_TESTED_CLASSES / (NUM_TESTED_CLASSES - r) : ms;
  std::printf(r != 0 ? "tf(): time spent since restart:   " : "tf(): total time spent: ");
  unsigned long long e = elapsed_us;
  print_duration(estimate, e / 86400000000ull, (e / 3600000000ull) % 24, (e / 60000000ull) % 60,
                 (e / 1000000ull) % 60, (e / 1000ull) % 1000);
  if (r != 0) {
    std::printf("      estimated total time spent: ");
    print_duration(estimate, estimate / 86400000ull, (estimate / 3600000ull) % 24, (estimate / 60000ull) % 60,
                   (estimate / 1000ull) % 60, estimate % 1000);
  }
}

// A stop request ended class `class_index` after its first `done`
// candidates: the checkpoint says so, for the next start to go on there.
void stop_inside_class(mystuff_t *mystuff, int class_index, int factors, unsigned long long done,
                       stop_checkpoint_t checkpoint, const range_result_t *result)
{
  if (mystuff->printmode == 1) std::printf("\n");
  std::printf("stopped in class %d after %llu of its candidates\n", class_index, done);
  if (checkpoint == stop_checkpoint_written) write_level_checkpoint(mystuff, class_index, factors, done, result);
  progress_level_ended(mystuff, false);
  print_stop_summary(mystuff, true, checkpoint);
}

}  // namespace

bool level_fully_tested(const mystuff_t *mystuff)
{
  return mystuff->verbosity != VERBOSITY_SHORT_RUNS && mystuff->class_counter >= NUM_TESTED_CLASSES;
}

int tf(mystuff_t *mystuff, int kernel)
{
  // A k lower bound just above a power of two leaves the level below it
  // without any k: nothing to run, nothing to report.
  const k_range_t k = effective_k_range(mystuff->fermat, mystuff->exponent, mystuff->bit_min,
                                        mystuff->bit_max_stage, mystuff->k_min, mystuff->k_max);
  if (k.lo > k.hi) {
    progress_level_without_k(mystuff);
    return 0;
  }

  int factors = 0;
  mystuff->output_counter = 0;

  char range_text[100];
  format_k_range(mystuff, range_text, sizeof(range_text));
  std::printf("Starting trial factoring of %s in %s\n", mystuff->number_name, range_text);

  mystuff->class_counter = 0;
  progress_start_level(mystuff);
  timeval run_stopwatch, checkpoint_stopwatch;
  timer_init(&run_stopwatch);
  timer_init(&checkpoint_stopwatch);
  if (mystuff->verbosity > 0) {
    std::printf(" k_min = %llu\n", k.lo);
    std::printf(" k_max = %llu\n", k.hi);
  }

  const kernel_info_t *selected = select_kernel(mystuff->fermat, mystuff->exponent, mystuff->bit_max_stage);
  if (selected == nullptr) {
    std::printf(mystuff->fermat && mystuff->exponent > 223 ? "No kernel for that Fermat number\n"
                                                           : "No kernel for that bit level\n");
    std::exit(1);
  }
  std::snprintf(mystuff->kernelname, sizeof(mystuff->kernelname), "%s", selected->name);
  if (mystuff->verbosity > 0) std::printf("Using GPU kernel \"%s\"\n", mystuff->kernelname);

  // A shortened class must not be recorded as finished, nor may a shortened
  // level delete the checkpoint of a full run: the file is only read.
  const bool shortened = mystuff->verbosity == VERBOSITY_SHORT_RUNS;
  // Once a line of the level is lost the checkpoint stays where it was, so
  // that the next start runs the classes of the lost lines again.
  const int results_lost_before = mystuff->results_lost;
  auto keep_checkpoint = [&] { return shortened || mystuff->results_lost != results_lost_before; };
  auto checkpoint_moves = [&] { return mystuff->checkpoints == 1 && !keep_checkpoint(); };
  auto stop_checkpoint = [&] {
    return mystuff->checkpoints != 1 ? stop_checkpoints_off
           : keep_checkpoint()       ? stop_checkpoint_kept
                                     : stop_checkpoint_written;
  };
  // The last class finished, and whether the checkpoint file says so.
  int last_finished = -1;
  bool checkpoint_current = true;
  // A checkpoint inside a class resumes that class where it stopped.
  range_result_t result;
  range_result_start(&result);
  int first_class = 0, classes_before_restart = 0;
  unsigned long long first_class_done = 0;
  if (mystuff->checkpoints == 1) {
    int stored_class, stored_factors;
    unsigned long long stored_done;
    if (checkpoint_read(mystuff->fermat, mystuff->exponent, mystuff->bit_min, mystuff->bit_max_stage,
                        mystuff->k_min, mystuff->k_max, mystuff->nocheck, &stored_class, &stored_factors,
                        &stored_done)) {
      std::printf("\nfound a valid checkpoint file!\n");
      if (mystuff->verbosity > 0) {
        if (stored_done == 0)
          std::printf("  last finished class was: %d\n", stored_class);
        else
          std::printf("  class %d was stopped after %llu of its candidates\n", stored_class, stored_done);
        std::printf("  found %d factor(s) already\n\n", stored_factors);
      } else {
        std::printf("\n");
      }
      factors = stored_factors;
      if (!companion_read(mystuff->fermat, mystuff->exponent, &result)) {
        result.checksum.known = 0;
        if (mystuff->verbosity > 0) std::printf("  no checksum file for it: the result's checksum is unknown\n\n");
      }
      first_class = stored_done == 0 ? stored_class + 1 : stored_class;
      first_class_done = stored_done;
      for (int i = 0; i < first_class; ++i)
        if (class_needed(mystuff->fermat, mystuff->exponent, k.lo, i)) ++mystuff->class_counter;
      classes_before_restart = mystuff->class_counter;
    }
  }

  // A class resumed inside runs on the whole device, as it did when it
  // stopped: its classes are long. Where the system starts fewer class
  // threads than wanted, those do the work, or the device alone.
  std::unique_ptr<concurrent_classes> side_by_side;
  const int concurrent = concurrent_class_count(mystuff, k, first_class);
  if (concurrent > 1 && kernel == 0 && first_class_done == 0) {
    const int threads = start_class_threads(concurrent);
    if (threads > 1) side_by_side = std::make_unique<concurrent_classes>(mystuff, k, first_class, threads);
  }

  for (int i = first_class; i < NUM_CLASSES; ++i) {
    if (!class_needed(mystuff->fermat, mystuff->exponent, k.lo, i)) continue;
    mystuff->class_number = i;
    if (mystuff->quit) {
      if (mystuff->printmode == 1) std::printf("\n");
      // A stop that came after the last class's checkpoint cadence still
      // keeps that class.
      const stop_checkpoint_t checkpoint = stop_checkpoint();
      if (checkpoint == stop_checkpoint_written && !checkpoint_current)
        write_level_checkpoint(mystuff, last_finished, factors, 0, &result);
      progress_level_ended(mystuff, false);
      print_stop_summary(mystuff, false, checkpoint);
      return TF_STOPPED;
    }
    if (kernel != 0) {
      std::printf("ERROR: Unknown kernel selected (%d)!\n", kernel);
      return TF_RUNTIME_ERROR;
    }
    ++mystuff->class_counter;
    const unsigned long long class_k = k.lo + static_cast<unsigned long long>(i);
    unsigned long long resume_at = 0;
    int found, error;
    // A class that failed on the device reports nothing: its factor area
    // may be a class's before it, or garbage.
    if (side_by_side) {
      error = side_by_side->take(i, mystuff);
      found = error == 0 ? report_class(mystuff) : 0;
    } else {
      const unsigned long long done = i == first_class ? first_class_done : 0;
      // A long class moves the checkpoint between its segments as well.
      class_checkpoints_t inside{i, class_k, factors, &result, &checkpoint_stopwatch};
      const between_segments_t between{checkpoint_between_segments, &inside};
      found = tf_class_barrett92_gs(class_k + done * NUM_CLASSES, k.hi, mystuff, &resume_at, &error,
                                    checkpoint_moves() ? &between : nullptr);
    }
    if (error != 0) {
      std::printf("ERROR: cudaGetLastError() returned %d: %s\n", error, gpu_get_error_string(error));
      return TF_RUNTIME_ERROR;
    }
    progress_class_done(mystuff);
    if (mystuff->verbosity == VERBOSITY_SHORT_RUNS && i > 10) break;
    factors += found;
    if (resume_at != 0) {
      range_result_open_class(&result, mystuff, i);
      stop_inside_class(mystuff, i, factors, (resume_at - class_k) / NUM_CLASSES, stop_checkpoint(), &result);
      return TF_STOPPED;
    }
    range_result_add_class(&result, mystuff, i);
    last_finished = i;
    checkpoint_current = false;

    if (checkpoint_moves() && (found > 0 || checkpoint_due(mystuff, &checkpoint_stopwatch) || mystuff->quit))
      checkpoint_current = write_due_checkpoint(mystuff, &checkpoint_stopwatch, i, factors, 0, &result) == 0;
    if (mystuff->stopafterfactor == 2 && factors > 0) break;
    std::fflush(nullptr);
  }
  side_by_side.reset();  // classes run ahead of a break are dropped

  if (mystuff->printmode == 1) std::printf("\n");
  print_result_line(mystuff, static_cast<unsigned>(factors), !level_fully_tested(mystuff));
  print_json_result(mystuff, &result, static_cast<unsigned>(factors), level_fully_tested(mystuff));
  if (checkpoint_moves()) {
    checkpoint_delete(mystuff->fermat, mystuff->exponent);
    companion_delete(mystuff->fermat, mystuff->exponent);
  }

  print_time_report(timer_diff(&run_stopwatch), classes_before_restart);
  print_level_totals(mystuff);
  std::printf("\n");
  progress_level_ended(mystuff, true);
  return factors;
}
