/*
 * Works out how long the listed assignments would take and prints a table for each, then a grand
 * total. The whole work file is collected into a vector first. Each entry is then copied into the
 * settings record, whose bit_min and bit_max_stage move from level to level before estimate_level
 * is called on it. Results are printed and summed as they come, and a failed measurement ends the
 * estimate without a total.
 */
#include "driver/estimate.h"

#include <cstdio>
#include <vector>

#include "gpu/runtime.h"
#include "report/report_units.h"
#include "run/checkpoint.h"
#include "run/level_estimate.h"
#include "workqueue/workqueue.h"

namespace {

// Callback for walk_assignments; context is the vector of run_estimate. The entry is copied, so it
// stays usable after the walk has ended.
bool collect(void *context, const queued_assignment_t *queued)
{
  static_cast<std::vector<queued_assignment_t> *>(context)->push_back(*queued);
  return true;
}

// Overwrites the assignment fields of the record, but not bit_max_stage, which the level loop
// sets. Exponent 127 is named "MM127", or "k*2^127+1" for a Fermat entry.
void take_line(mystuff_t *m, const queued_assignment_t &queued)
{
  const assignment_t &e = queued.entry;
  m->fermat = e.type == ASSIGNMENT_FERMAT ? 1 : 0;
  m->exponent = e.exponent;
  m->bit_min = e.bit_min;
  m->bit_max = e.bit_max;
  m->k_min = e.k_min;
  m->k_max = e.k_max;
  std::snprintf(m->number_name, sizeof(m->number_name), m->fermat ? "k*2^%u+1" : "MM%u", m->exponent);
}

void print_line_heading(const mystuff_t *m, unsigned line_number)
{
  std::printf("line %u: %s, %d to %d bit factors", line_number, m->number_name, m->bit_min, m->bit_max);
  // One nonzero bound is enough, so a range that starts at k = 0 is still shown.
  if (m->k_min != 0 || m->k_max != 0) std::printf(", k from %llu to %llu", m->k_min, m->k_max);
  std::printf("\n  bit level  kernel                          classes   raw cand.  expected tested  time\n");
}

// Sums over the levels that have both candidates and a kernel; print_level returns before adding
// the others.
struct totals_t {
  int levels = 0;
  double raw_candidates = 0.0, expected_tested = 0.0;
  unsigned long long us = 0;
};

void print_level(const mystuff_t *m, const level_estimate_t &e, totals_t *totals)
{
  std::printf("    %3d-%-3d  ", m->bit_min, m->bit_max_stage);
  // Asked before the kernel: a level without any k has nothing to run, so a null kernel there must
  // not be announced as the end of a run.
  if (!e.has_k) {
    std::printf("no k in this bit level: nothing to run\n");
    return;
  }
  if (e.kernel == nullptr) {
    std::printf("no kernel for this bit level: a run ends here with status 1\n");
    return;
  }
  char raw[32], tested[32], time[48];
  format_count(raw, sizeof(raw), e.raw_candidates);
  format_count(tested, sizeof(tested), e.expected_tested);
  format_elapsed(time, sizeof(time), e.expected_us);
  std::printf("%-30s %8d %11s %16s  %s\n", e.kernel->name, e.classes, raw, tested, time);
  if (e.resumed) {
    char name[32];
    checkpoint_name(m->fermat, m->exponent, name, sizeof(name));
    std::printf("             resumed from the checkpoint \"%s\": only the classes left are counted\n", name);
  }
  ++totals->levels;
  totals->raw_candidates += e.raw_candidates;
  totals->expected_tested += e.expected_tested;
  totals->us += e.expected_us;
}

}  // namespace

exit_status_t run_estimate(mystuff_t *m)
{
  std::vector<queued_assignment_t> lines;
  const int rc = walk_assignments(m->workfile, m->verbosity, collect, &lines);
  if (rc == WORKFILE_UNREADABLE) return EXIT_STATUS_NO_WORK;
  if (rc != ASSIGNMENT_FOUND) {
    std::printf("ERROR: no valid assignment found in \"%s\"\n", m->workfile);
    return EXIT_STATUS_NO_WORK;
  }
  std::printf(
      "Estimate of the work in \"%s\" on this device, each bit level measured by about %llu s of its "
      "first classes; no file is written\n\n",
      m->workfile, LEVEL_ESTIMATE_MEASURE_US / 1000000);
  totals_t totals;
  for (const queued_assignment_t &queued : lines) {
    take_line(m, queued);
    print_line_heading(m, queued.line_number);
    // The levels a run would take one after another.
    const int last_level = m->bit_max;
    // With stages on and more than one bit to cover, each level is one bit wide: 70 to 73 gives
    // 70-71, 71-72 and 72-73. Otherwise level_end starts at bit_max and the loop body runs once,
    // over the whole range.
    int level_end = m->stages == 1 && m->bit_max - m->bit_min > 1 ? m->bit_min + 1 : m->bit_max;
    for (; level_end <= last_level; ++level_end) {
      m->bit_max_stage = level_end;
      level_estimate_t estimate;
      if (const int error = estimate_level(m, LEVEL_ESTIMATE_MEASURE_US, &estimate)) {
        std::printf("ERROR: the measurement failed: %d: %s\n", error, gpu_get_error_string(error));
        return EXIT_STATUS_DEVICE_ERROR;
      }
      print_level(m, estimate, &totals);
      // The next level begins where this one ended. The entry's own lower bound is lost from the
      // record here, which is why the heading is printed before the loop.
      m->bit_min = level_end;
    }
    std::fflush(stdout);
  }
  char raw[32], tested[32], time[48];
  format_count(raw, sizeof(raw), totals.raw_candidates);
  format_count(tested, sizeof(tested), totals.expected_tested);
  format_elapsed(time, sizeof(time), totals.us);
  std::printf("\ntotal: %zu line%s, %d bit level%s, %s raw candidates, %s expected to be tested, %s\n",
              lines.size(), lines.size() == 1 ? "" : "s", totals.levels, totals.levels == 1 ? "" : "s", raw,
              tested, time);
  return EXIT_STATUS_DONE;
}
