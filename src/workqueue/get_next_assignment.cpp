/*
 * Walks the worktodo file from top to bottom, decodes each line and passes the ones that can be
 * run to a visitor callback, in file order. A line counts as runnable only after three steps: it
 * parses, it can be rewritten for its later bit levels, and it passes the range check. Fetching
 * the next assignment is the same walk with a visitor that copies the fields out and declines
 * further lines, so both functions return the same codes.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/input_file.h"
#include "workqueue/moved_line.h"
#include "workqueue/valid_assignment.h"
#include "workqueue/workqueue.h"
#include "workqueue/worktodo_line.h"

namespace {

// Why a line that is not run was skipped; LINE_OK is a line refused by the
// range check.
const char *skip_reason(int rc)
{
  switch (rc) {
    case LINE_TOO_LONG:
      return "line is too long";
    case LINE_NO_KEYWORD:
      return "doesn't begin with MMFactor= or FermatFactor=";
    case LINE_BAD_FORMAT:
      return "invalid format";
    case LINE_MERSENNE:
      return "Use virlan to factor Mersenne numbers";
    case LINE_K_TOO_LARGE:
      return "invalid data (k must be below 2^64)";
    case LINE_UNMOVABLE:
      return "line is too long for its next bit level";
    default:
      return "invalid data";
  }
}

}  // namespace

int walk_assignments(const char *workfile, int verbosity, assignment_visitor_t visit, void *context)
{
  int open_error;
  // A positive open_error is an errno value that strerror can name; the other codes, and EISDIR,
  // are worded by describe_input_file_error below.
  FILE *file = open_input_file(workfile, WORKTODO_FILE_MAX_BYTES, &open_error);
  if (file == nullptr) {
    // A file that opens but cannot be read as a list of work (a directory, a
    // FIFO, a device) is not an empty queue.
    if (open_error > 0 && open_error != EISDIR) {
      std::printf("Can't open workfile %s (%s)\n", workfile, std::strerror(open_error));
    } else {
      char why[64];
      describe_input_file_error(open_error, WORKTODO_FILE_MAX_BYTES, why, sizeof why);
      std::printf("Can't read workfile %s (%s)\n", workfile, why);
    }
    return WORKFILE_UNREADABLE;
  }

  bool found = false;
  queued_assignment_t queued;
  assignment_t &entry = queued.entry;
  worktodo_line_t line;
  // The count goes up in the loop header, so blank and comment lines skipped by continue are
  // numbered too and the warnings match what an editor shows.
  for (unsigned line_number = 1;; ++line_number) {
    int rc = parse_worktodo_line(file, &entry, &line);
    if (rc == LINE_END_OF_FILE) break;
    if (rc == LINE_BLANK || rc == LINE_COMMENT) continue;
    // A line that cannot be moved to its next level would run that level
    // again on every start.
    if (rc == LINE_OK && !movable_through_all_levels(entry, line)) rc = LINE_UNMOVABLE;
    if (rc == LINE_OK && valid_assignment(entry.type == ASSIGNMENT_FERMAT ? 1 : 0, entry.exponent,
                                          entry.bit_min, entry.bit_max, entry.k_max, verbosity)) {
      found = true;
      queued.line_number = line_number;
      // queued is overwritten by the next line, so a visitor must copy what it wants to keep. When
      // it declines, the rest of the file is neither parsed nor reported.
      if (!visit(context, &queued)) {
        std::fclose(file);
        return ASSIGNMENT_FOUND;
      }
      continue;
    }
    if (verbosity > 0) {
      std::printf("WARNING: ignoring line %u in \"%s\"! Reason: %s\n", line_number, workfile,
                  skip_reason(rc));
    }
  }
  // The parse loop stops in the same way at the end of the file and on a failed read; ferror tells
  // them apart. errno is saved first because fclose may change it. A read error outranks found, so
  // WORKFILE_UNREADABLE can come back after lines were already visited.
  const int read_error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (read_error != 0) {
    std::printf("Can't read workfile %s (%s)\n", workfile, std::strerror(read_error));
    return WORKFILE_UNREADABLE;
  }
  return found ? ASSIGNMENT_FOUND : NO_VALID_ASSIGNMENT;
}

namespace {

struct first_assignment_t {
  int *fermat;
  unsigned *exponent;
  int *bit_min, *bit_max;
  unsigned long long *k_min, *k_max;
  char *assignment_key;
};

bool take_first(void *context, const queued_assignment_t *queued)
{
  const first_assignment_t *out = static_cast<const first_assignment_t *>(context);
  const assignment_t &entry = queued->entry;
  *out->fermat = entry.type == ASSIGNMENT_FERMAT ? 1 : 0;
  *out->exponent = entry.exponent;
  *out->bit_min = entry.bit_min;
  *out->bit_max = entry.bit_max;
  *out->k_min = entry.k_min;
  *out->k_max = entry.k_max;
  if (out->assignment_key != nullptr) std::strcpy(out->assignment_key, entry.assignment_key);
  return false;
}

}  // namespace

// The outputs are written only when ASSIGNMENT_FOUND is returned; on the other codes they keep
// their old contents.
int get_next_assignment(const char *workfile, int *fermat, unsigned *exponent, int *bit_min, int *bit_max,
                        unsigned long long *k_min, unsigned long long *k_max, char *assignment_key,
                        int verbosity)
{
  // The initialisers follow the field order of first_assignment_t. Neighbours share a type, so
  // swapping bit_min and bit_max would still compile.
  first_assignment_t out{fermat, exponent, bit_min, bit_max, k_min, k_max, assignment_key};
  return walk_assignments(workfile, verbosity, take_first, &out);
}
