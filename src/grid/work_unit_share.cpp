/*
 * Turns the worktodo file into a count of tested classes, and that count into a progress fraction.
 * Each start counts what the file still holds; the stored total minus this is what earlier starts
 * did. The fraction adds the levels and classes the running process has recorded in its mystuff
 * record.
 */
#include "grid/work_unit_share.h"

#include <cstdio>

#include "driver/input_file.h"
#include "run/k_range.h"
#include "workqueue/valid_assignment.h"
#include "workqueue/worktodo_line.h"

double worktodo_classes(const char *workfile)
{
  int error;
  FILE *file = open_input_file(workfile, WORKTODO_FILE_MAX_BYTES, &error);
  if (file == nullptr) return 0.0;
  double classes = 0.0;
  assignment_t entry;
  worktodo_line_t line;
  for (int rc; (rc = parse_worktodo_line(file, &entry, &line)) != LINE_END_OF_FILE;) {
    const int fermat = entry.type == ASSIGNMENT_FERMAT ? 1 : 0;
    // A line that fails to parse or validate adds nothing, and the loop reads on.
    if (rc != LINE_OK ||
        !valid_assignment(fermat, entry.exponent, entry.bit_min, entry.bit_max, entry.k_max, 0))
      continue;
    // The run takes a line one bit level at a time.
    for (int bit = entry.bit_min; bit < entry.bit_max; ++bit) {
      const k_range_t k = effective_k_range(fermat, entry.exponent, bit, bit + 1, entry.k_min, entry.k_max);
      if (k.lo <= k.hi) classes += NUM_TESTED_CLASSES;
    }
  }
  std::fclose(file);
  return classes;
}

namespace {

// The count a first start kept, or -1 when there is none.
double stored_count(const char *count_file)
{
  int error;
  FILE *stored = open_input_file(count_file, 64, &error);
  if (stored == nullptr) return -1.0;
  double total;
  // Unreadable or negative content counts as no file, so work_unit_share_start writes the count
  // anew.
  if (std::fscanf(stored, "%lf", &total) != 1 || total < 0.0) total = -1.0;
  std::fclose(stored);
  return total;
}

}  // namespace

work_unit_share_t work_unit_share_start(const char *workfile, const char *count_file)
{
  const double left = worktodo_classes(workfile);
  work_unit_share_t share = {left, 0.0};
  const double total = stored_count(count_file);
  if (total >= 0.0) {
    // With a stored total below left, the share stays {left, 0}, which keeps before from going
    // negative.
    if (total >= left) share = {total, total - left};
  } else if (FILE *created = std::fopen(count_file, "w")) {
    std::fprintf(created, "%.0f\n", left);
    std::fclose(created);
  }
  return share;
}

bool work_unit_done_before(const char *workfile, const char *count_file)
{
  // A stored count of 0 gives false, since no class was ever there to finish.
  return stored_count(count_file) > 0.0 && worktodo_classes(workfile) == 0.0;
}

double work_unit_fraction(const work_unit_share_t &share, const mystuff_t *m)
{
  if (share.total <= 0.0) return 0.0;
  // With four levels in total, one done before and one here, this is half plus class_counter's
  // part.
  const double done =
      share.before + static_cast<double>(m->progress.run_levels) * NUM_TESTED_CLASSES + m->class_counter;
  return done >= share.total ? 1.0 : done / share.total;
}
