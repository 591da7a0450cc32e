#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/input_file.h"
#include "workqueue/file_replacement.h"
#include "workqueue/moved_line.h"
#include "workqueue/workqueue.h"
#include "workqueue/worktodo_line.h"

namespace {

// The line the caller read, as it identifies it.
struct wanted_t {
  int fermat;
  unsigned exponent;
  int bit_min;
  int bit_max;
  unsigned long long k_min;
  unsigned long long k_max;
};

// keep_below before any line has set it: above every line number.
const unsigned KEEP_ALL = UINT_MAX;

// How a decoded line fits the assignment the caller names. The caller keeps
// the k lower bound of the line as it was read, which moving the line to a
// higher level drops from it; a line with another k lower bound is other
// work and must not be retired in its place.
enum fit_t { NO_FIT, MOVED_FIT, EXACT_FIT };

fit_t line_fit(const assignment_t &line, const wanted_t &wanted)
{
  bool type_agrees = wanted.fermat ? line.type == ASSIGNMENT_FERMAT : line.type != ASSIGNMENT_FERMAT;
  if (!type_agrees || line.exponent != wanted.exponent || line.bit_min != wanted.bit_min ||
      line.bit_max != wanted.bit_max || (wanted.k_max != 0 && line.k_max != wanted.k_max))
    return NO_FIT;
  if (wanted.k_min == 0 || line.k_min == wanted.k_min) return EXACT_FIT;
  return line.k_min == 0 ? MOVED_FIT : NO_FIT;
}

// The line to retire (0 if none: the first exact fit, else the first moved
// one) and the code of every line before it.
unsigned find_target(FILE *in, const wanted_t &wanted, std::vector<int> *codes)
{
  unsigned moved = 0;
  assignment_t entry;
  worktodo_line_t line;
  for (unsigned number = 1;; ++number) {
    int rc = parse_worktodo_line(in, &entry, &line);
    if (rc == LINE_END_OF_FILE) break;
    codes->push_back(rc);
    fit_t fit = rc == LINE_OK ? line_fit(entry, wanted) : NO_FIT;
    if (fit == EXACT_FIT) return number;
    if (fit == MOVED_FIT && moved == 0) moved = number;
  }
  return moved;
}

// An assignment line, runnable or not; a k bound beyond 64 bits makes a line
// unrunnable, not a stray line.
bool is_assignment_line(int rc) { return rc == LINE_OK || rc == LINE_K_TOO_LARGE; }

// The lines that go with a removed line are the non-assignment lines after
// the previous assignment line or, when there is none, after the first blank
// line; those numbered from the result up to the target are dropped.
unsigned find_keep_below(const std::vector<int> &codes, unsigned target)
{
  unsigned keep_below = KEEP_ALL;
  for (unsigned number = 1; number < target; ++number) {
    int rc = codes[number - 1];
    if (is_assignment_line(rc) || (rc == LINE_BLANK && keep_below == KEEP_ALL)) keep_below = number + 1;
  }
  return keep_below < target ? keep_below : target;
}

// The new copy of the worktodo file; one failed write spoils it.
struct copy_t {
  FILE *file;
  bool written;
};

void put(copy_t *copy, const char *data, size_t size)
{
  if (size != 0 && std::fwrite(data, 1, size, copy->file) != size) copy->written = false;
}

void put(copy_t *copy, const std::string &text) { put(copy, text.data(), text.size()); }

// Puts the copy on the disk and closes it; false when any step failed.
bool finish(copy_t *copy)
{
  bool ok = copy->written && std::fflush(copy->file) == 0 && fsync(fileno(copy->file)) == 0;
  return std::fclose(copy->file) == 0 && ok;
}

// A failure's code, with the system's reason left in errno for the caller.
int failed(int code, int error)
{
  errno = error;
  return code;
}

// Rewrites made again, at most, when the file keeps changing under them.
const int REWRITE_ATTEMPTS = 8;

// One rewrite of the file into a new copy beside it, not yet in place;
// `seen` describes the file as it was read.
int write_copy(const replacement_paths_t &paths, const wanted_t &wanted, int bit_min_new, struct stat *seen)
{
  int open_error;
  FILE *in = open_input_file(paths.target.c_str(), WORKTODO_FILE_MAX_BYTES, &open_error);
  if (in == nullptr) return failed(CLEAR_CANT_OPEN_WORKFILE, open_error > 0 ? open_error : EINVAL);
  if (fstat(fileno(in), seen) != 0) {
    const int error = errno;
    std::fclose(in);
    return failed(CLEAR_CANT_OPEN_WORKFILE, error);
  }
  const int fd = create_copy(paths, *seen);
  copy_t copy = {fd >= 0 ? fdopen(fd, "w") : nullptr, true};
  if (copy.file == nullptr) {
    const int error = errno;
    if (fd >= 0) close(fd);
    std::fclose(in);
    return failed(CLEAR_CANT_WRITE_TMP, error);
  }

  bool modify = wanted.bit_min < bit_min_new && bit_min_new < wanted.bit_max;
  std::vector<int> codes;
  unsigned target = find_target(in, wanted, &codes);
  unsigned keep_below = modify || target == 0 ? KEEP_ALL : find_keep_below(codes, target);
  bool read = !std::ferror(in);
  if (std::fseek(in, 0, SEEK_SET) != 0) read = false;

  bool done = false, unwritable = false;
  assignment_t entry;
  worktodo_line_t line;
  for (unsigned number = 1; read; ++number) {
    int rc = parse_worktodo_line(in, &entry, &line);
    if (rc == LINE_END_OF_FILE) break;
    if (number == target && rc == LINE_OK && line_fit(entry, wanted) != NO_FIT) {
      if (modify) {
        std::string moved;
        if (moved_line(entry, line, bit_min_new, &moved))
          put(&copy, moved);
        else
          unwritable = true;
      }
      done = true;
    } else if (number > target || is_assignment_line(rc) || number < keep_below) {
      put(&copy, line.text);
    }
  }
  read = read && !std::ferror(in);
  std::fclose(in);

  // Only a complete copy that is safely on the disk may replace the file.
  bool written = finish(&copy);
  if (!read || !written || unwritable) {
    const int error = errno;
    std::remove(paths.copy.c_str());
    return failed(!read      ? CLEAR_CANT_OPEN_WORKFILE
                  : !written ? CLEAR_CANT_WRITE_TMP
                             : CLEAR_LINE_TOO_LONG,
                  error);
  }
  return done ? ASSIGNMENT_CLEARED : CLEAR_NOT_FOUND;
}

}  // namespace

int clear_assignment(const char *workfile, int fermat, unsigned exponent, int bit_min, int bit_max,
                     unsigned long long k_min, unsigned long long k_max, int bit_min_new)
{
  const wanted_t wanted = {fermat, exponent, bit_min, bit_max, k_min, k_max};
  replacement_paths_t paths;
  if (!find_replacement_paths(workfile, WORKTODO_TMP_NAME, &paths)) return CLEAR_CANT_OPEN_WORKFILE;
  for (int attempt = 1;; ++attempt) {
    struct stat seen;
    const int rc = write_copy(paths, wanted, bit_min_new, &seen);
    if (rc != ASSIGNMENT_CLEARED) return rc;
    // A line appended while the copy was made (a script topping the queue
    // up) would be lost by the rename: copy the file again as it is now.
    if (unchanged_since(paths, seen)) break;
    if (attempt == REWRITE_ATTEMPTS) {
      std::remove(paths.copy.c_str());
      return CLEAR_KEEPS_CHANGING;
    }
  }
  // rename replaces the old file in one step: no moment without the work.
  if (put_copy_in_place(paths) != 0) return CLEAR_CANT_RENAME;
  return ASSIGNMENT_CLEARED;
}

int worktodo_rewritable(const char *workfile, std::string *copy)
{
  replacement_paths_t paths;
  struct stat file;
  if (!find_replacement_paths(workfile, WORKTODO_TMP_NAME, &paths) ||
      stat(paths.target.c_str(), &file) != 0 || !S_ISREG(file.st_mode))
    return 0;
  *copy = paths.copy;
  const int fd = create_copy(paths, file);
  if (fd < 0) return errno;
  close(fd);
  unlink(paths.copy.c_str());
  return 0;
}
