#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

const char *const STANDARD_KEYWORDS[] = {"Factor=", "MMFactor=", "FermatFactor="};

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
    if (is_assignment_line(rc) || (rc == LINE_BLANK && keep_below == KEEP_ALL))
      keep_below = number + 1;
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

// Whether text decodes as the line of entry moved to bit_min_new.
bool reads_back_moved(const std::string &text, const assignment_t &entry, int bit_min_new)
{
  assignment_t again;
  size_t rest;
  return decode_whole_line(text, &again, &rest) == LINE_OK && again.type == entry.type &&
         again.exponent == entry.exponent && again.bit_min == bit_min_new &&
         again.bit_max == entry.bit_max && again.k_min == 0 && again.k_max == entry.k_max &&
         std::strcmp(again.assignment_key, entry.assignment_key) == 0;
}

// The line moved to bit_min_new: the keyword, the key, the exponent, a bit
// level as lower bound, the upper bound as parsed and the rest of the old
// line. The parsed bound can read differently than the old one, when the
// rest continues its digits ("1e3" before "e5") or when a longer number
// pushes the line past its limit: then the bound as it stood, and failing
// that without the trailing text. False when no form reads back.
bool replacement_line(const assignment_t &entry, const worktodo_line_t &line, int bit_min_new,
                      std::string *moved)
{
  char head[256];
  const char *key_comma = entry.assignment_key[0] != '\0' ? "," : "";
  std::snprintf(head, sizeof head, "%s%s%s%u,%d,", STANDARD_KEYWORDS[entry.type],
                entry.assignment_key, key_comma, entry.exponent, bit_min_new);
  char parsed[24];
  if (entry.k_max != 0)
    std::snprintf(parsed, sizeof parsed, "%llu", entry.k_max);
  else
    std::snprintf(parsed, sizeof parsed, "%d", entry.bit_max);
  // The upper bound begins behind the last comma before its end.
  const std::string before_rest = line.text.substr(0, line.rest);
  const std::string as_written = before_rest.substr(before_rest.rfind(',') + 1);
  const std::string rest = line.text.substr(line.rest);
  const size_t end_length = rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "\r\n") == 0 ? 2
                            : !rest.empty() && rest.back() == '\n'                            ? 1
                                                                                              : 0;
  const std::string line_end = rest.substr(rest.size() - end_length);
  for (const std::string &candidate : {head + (parsed + rest), head + as_written + rest,
                                       head + as_written + line_end}) {
    if (reads_back_moved(candidate, entry, bit_min_new)) {
      *moved = candidate;
      return true;
    }
  }
  return false;
}

// Puts the copy on the disk and closes it; false when any step failed.
bool finish(copy_t *copy)
{
  bool ok = copy->written && std::fflush(copy->file) == 0 && fsync(fileno(copy->file)) == 0;
  return std::fclose(copy->file) == 0 && ok;
}

// Writing the copy over the file it is made from would destroy the work.
bool same_file(const char *a, const char *b)
{
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

int clear_assignment(const char *workfile, int fermat, unsigned exponent, int bit_min,
                     int bit_max, unsigned long long k_min, unsigned long long k_max,
                     int bit_min_new)
{
  const wanted_t wanted = {fermat, exponent, bit_min, bit_max, k_min, k_max};
  FILE *in = std::fopen(workfile, "r");
  if (in == nullptr) return CLEAR_CANT_OPEN_WORKFILE;
  if (same_file(workfile, WORKTODO_TMP_NAME)) {
    std::fclose(in);
    return CLEAR_CANT_WRITE_TMP;
  }
  copy_t copy = {std::fopen(WORKTODO_TMP_NAME, "w"), true};
  if (copy.file == nullptr) {
    std::fclose(in);
    return CLEAR_CANT_WRITE_TMP;
  }

  bool modify = bit_min < bit_min_new && bit_min_new < bit_max;
  std::vector<int> codes;
  unsigned target = find_target(in, wanted, &codes);
  unsigned keep_below = modify || target == 0 ? KEEP_ALL : find_keep_below(codes, target);
  bool read = !std::ferror(in);
  errno = 0;
  std::rewind(in);
  if (errno != 0) {
    std::fclose(in);
    in = std::fopen(workfile, "r");
    if (in == nullptr) {
      std::fclose(copy.file);
      std::remove(WORKTODO_TMP_NAME);
      return CLEAR_CANT_OPEN_WORKFILE;
    }
  }

  bool done = false, unwritable = false;
  assignment_t entry;
  worktodo_line_t line;
  for (unsigned number = 1; read; ++number) {
    int rc = parse_worktodo_line(in, &entry, &line);
    if (rc == LINE_END_OF_FILE) break;
    if (number == target && rc == LINE_OK && line_fit(entry, wanted) != NO_FIT) {
      if (modify) {
        std::string moved;
        if (replacement_line(entry, line, bit_min_new, &moved))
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
    std::remove(WORKTODO_TMP_NAME);
    return !read ? CLEAR_CANT_OPEN_WORKFILE : !written ? CLEAR_CANT_WRITE_TMP : CLEAR_LINE_TOO_LONG;
  }
  if (!done) return CLEAR_NOT_FOUND;
  // rename replaces the old file in one step: no moment without the work.
  if (std::rename(WORKTODO_TMP_NAME, workfile) != 0) return CLEAR_CANT_RENAME;
  return ASSIGNMENT_CLEARED;
}
