#include "driver/assignment_loop.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "report/result_lines.h"
#include "run/k_range.h"
#include "run/run_progress.h"
#include "run/tf.h"
#include "run/untested_rest.h"
#include "workqueue/workqueue.h"

namespace {

void announce(const mystuff_t *m)
{
  k_range_t k = effective_k_range(m->fermat, m->exponent, m->bit_min, m->bit_max, m->k_min, m->k_max);
  // Factors between 2^bit_min and 2^bit_max have bit_min + 1 to bit_max bits: 64 to 65 prints as
  // 65-bit factors, 64 to 67 as 65 to 67 bit factors.
  if (m->bit_min + 1 == m->bit_max)
    std::printf("got assignment: %s, k range %llu to %llu (%d-bit factors)\n", m->number_name, k.lo, k.hi,
                m->bit_max);
  else
    std::printf("got assignment: %s, k range %llu to %llu (%d to %d bit factors)\n", m->number_name, k.lo,
                k.hi, m->bit_min + 1, m->bit_max);
}

// `error`: the errno clear_assignment left.
void report_queue_error(int rc, const char *workfile, int error)
{
  switch (rc) {
    case CLEAR_CANT_OPEN_WORKFILE:
      std::printf("ERROR: clear_assignment() / modify_assignment(): can't open \"%s\" (%s)\n", workfile,
                  std::strerror(error));
      break;
    case CLEAR_CANT_WRITE_TMP:
      std::printf("ERROR: clear_assignment() / modify_assignment(): can't open \"__worktodo__.tmp\" (%s)\n",
                  std::strerror(error));
      break;
    case CLEAR_NOT_FOUND:
      std::printf("ERROR: clear_assignment() / modify_assignment(): assignment not found in \"%s\"\n",
                  workfile);
      break;
    case CLEAR_LINE_TOO_LONG:
      std::printf(
          "ERROR: clear_assignment() / modify_assignment(): the line moved to its next bit level would be "
          "too long for \"%s\", left as it was\n",
          workfile);
      break;
    case CLEAR_KEEPS_CHANGING:
      std::printf(
          "ERROR: clear_assignment() / modify_assignment(): \"%s\" kept changing while it was "
          "rewritten, left as it was\n",
          workfile);
      break;
    case CLEAR_CANT_RENAME:
      std::printf("ERROR: clear_assignment() / modify_assignment(): can't rename workfiles (%s)\n",
                  std::strerror(error));
      break;
    default:
      std::printf("ERROR: clear_assignment() / modify_assignment(): Unknown error (%d)\n", rc);
      break;
  }
}

// How a run that was not cut short ends: a file that could not be written
// outweighs the rest, as it asks for someone to look.
exit_status_t end_status(const mystuff_t *m, exit_status_t otherwise)
{
  return m->file_error ? EXIT_STATUS_FILE_ERROR : otherwise;
}

// A stop request that came while no level was under way: the levels done
// are retired, the rest is in the worktodo file.
exit_status_t stopped_between_levels(const mystuff_t *m)
{
  std::printf(
      "stopped between bit levels: the worktodo file \"%s\" holds the work left, and running ruzo "
      "again goes on with it\n",
      m->workfile);
  return end_status(m, EXIT_STATUS_STOPPED);
}

// A stop request that came as an assignment's last level ended: the run
// was stopped only if the queue holds more work.
exit_status_t stopped_after_assignment(const mystuff_t *m)
{
  const auto first_only = [](void *, const queued_assignment_t *) { return false; };
  if (walk_assignments(m->workfile, 0, first_only, nullptr) == ASSIGNMENT_FOUND) return stopped_between_levels(m);
  std::printf("stopped after the last bit level: the worktodo file \"%s\" holds no more work\n", m->workfile);
  return end_status(m, EXIT_STATUS_DONE);
}

}  // namespace

exit_status_t run_assignments(mystuff_t *m)
{
  std::string copy;
  if (int error = worktodo_rewritable(m->workfile, &copy)) {
    std::printf(
        "ERROR: can't create \"%s\" to rewrite the worktodo file \"%s\" (%s); no work is started, "
        "as none could be retired\n",
        copy.c_str(), m->workfile, std::strerror(error));
    return EXIT_STATUS_FILE_ERROR;
  }
  bool levels_done = false;
  for (;;) {
    int rc = get_next_assignment(m->workfile, &m->fermat, &m->exponent, &m->bit_min, &m->bit_max, &m->k_min,
                                 &m->k_max, m->assignment_key, m->verbosity);
    std::snprintf(m->number_name, sizeof(m->number_name), m->fermat ? "k*2^%u+1" : "MM%u", m->exponent);
    if (rc != ASSIGNMENT_FOUND) {
      if (rc == WORKFILE_UNREADABLE)
        std::printf("ERROR: get_next_assignment(): can't open \"%s\"\n", m->workfile);
      else if (rc == NO_VALID_ASSIGNMENT)
        std::printf("ERROR: get_next_assignment(): no valid assignment found in \"%s\"\n", m->workfile);
      else
        std::printf("ERROR: get_next_assignment(): Unknown error (%d)\n", rc);
      // The queue ran dry after work of this process, or held none to start with.
      return end_status(m, levels_done && rc == NO_VALID_ASSIGNMENT ? EXIT_STATUS_DONE : EXIT_STATUS_NO_WORK);
    }
    if (m->verbosity > 0) announce(m);
    progress_start_assignment(m);

    m->bit_max_stage = m->bit_max;
    if (m->stages == 1 && m->bit_max - m->bit_min > 1) m->bit_max_stage = m->bit_min + 1;
    int clear_rc = 0;
    // A shortened level is not done: its line stays, and since the queue
    // would hand the same line out again, no further assignment is started.
    const bool shortened = m->verbosity == VERBOSITY_SHORT_RUNS;
    while (m->bit_max_stage <= m->bit_max) {
      if (m->quit) return stopped_between_levels(m);
      const int results_lost_before = m->results_lost;
      int result = tf(m, 0);
      // Nothing is retired after a device error: the level runs again.
      if (result == TF_RUNTIME_ERROR) return EXIT_STATUS_DEVICE_ERROR;
      // tf said what the stop left.
      if (result == TF_STOPPED) return end_status(m, EXIT_STATUS_STOPPED);

      int bit_min_new;
      if (m->stopafterfactor > 0 && result > 0) {
        const untested_rest_t rest = find_untested_rest(m);
        // A shortened level keeps its whole line: nothing of it is cut off.
        if (!shortened && !untested_rest_empty(rest)) print_untested_line(m, rest);
        m->bit_max_stage = m->bit_max;
        bit_min_new = 0;
      } else {
        bit_min_new = m->bit_max_stage == m->bit_max ? 0 : m->bit_max_stage;
      }
      // Work whose results are not in the results file is not done: its
      // line (and checkpoint) stays, and so would every later one.
      if (m->results_lost != results_lost_before) {
        std::printf(
            "ERROR: the results of this bit level could not all be written to \"%s\"; the assignment "
            "stays in \"%s\", and no further work is started\n",
            m->resultsfile, m->workfile);
        return EXIT_STATUS_FILE_ERROR;
      }
      if (!shortened) {
        clear_rc = clear_assignment(m->workfile, m->fermat, m->exponent, m->bit_min, m->bit_max, m->k_min,
                                    m->k_max, bit_min_new);
        const int clear_error = errno;
        if (clear_rc != ASSIGNMENT_CLEARED) {
          report_queue_error(clear_rc, m->workfile, clear_error);
          m->file_error = 1;
        }
      }
      levels_done = true;
      m->bit_min = m->bit_max_stage;
      m->bit_max_stage = m->bit_max_stage + 1;
    }
    if (m->quit) return stopped_after_assignment(m);
    if (clear_rc != 0) return EXIT_STATUS_FILE_ERROR;
    if (shortened) {
      std::printf(
          "WARNING: verbosity %d tests only part of each bit level: the assignment stays in \"%s\", "
          "and no further assignment is started\n",
          VERBOSITY_SHORT_RUNS, m->workfile);
      return end_status(m, EXIT_STATUS_DONE);
    }
  }
}
