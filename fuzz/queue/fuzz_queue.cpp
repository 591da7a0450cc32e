// The assignment queue over whole worktodo files of arbitrary bytes, as the
// driver uses it: take the first runnable assignment, move it to its next
// bit level, take it again, retire it. Each step must keep every other line
// byte for byte, the moved line must read back as the same work, and a
// retired line may take only the non-assignment lines before it along.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "workqueue/workqueue.h"
#include "workqueue/worktodo_line.h"

namespace {

const char *const WORKFILE = "worktodo.txt";

struct taken_t {
  int fermat;
  unsigned exponent;
  int bit_min, bit_max;
  unsigned long long k_min, k_max;
  char key[WORKTODO_LINE_MAX + 2];
};

int take(taken_t *t)
{
  return get_next_assignment(WORKFILE, &t->fermat, &t->exponent, &t->bit_min, &t->bit_max, &t->k_min,
                             &t->k_max, t->key, 1);
}

std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

int decode(const std::string &line, assignment_t *entry)
{
  FILE *file = fmemopen(const_cast<char *>(line.data()), line.size(), "r");
  FUZZ_CHECK(file != nullptr);
  worktodo_line_t read;
  int rc = parse_worktodo_line(file, entry, &read);
  std::fclose(file);
  return rc;
}

bool is_work(const assignment_t &e, const taken_t &t)
{
  return (e.type == ASSIGNMENT_FERMAT) == (t.fermat == 1) && e.exponent == t.exponent &&
         e.bit_min == t.bit_min && e.bit_max == t.bit_max && e.k_min == t.k_min && e.k_max == t.k_max &&
         std::strcmp(e.assignment_key, t.key) == 0;
}

// Moving to bit_min + 1 changes that one line and no other.
void check_moved(const std::vector<std::string> &before, const std::vector<std::string> &after,
                 const taken_t &t)
{
  FUZZ_CHECK(before.size() == after.size());
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    ++changed;
    assignment_t old_entry;
    FUZZ_CHECK(decode(before[i], &old_entry) == LINE_OK && is_work(old_entry, t));
    // Same line end as before.
    FUZZ_CHECK((before[i].back() == '\n') == (after[i].back() == '\n'));
  }
  FUZZ_CHECK(changed == 1);
}

// Retiring drops the line and perhaps non-assignment lines before it.
void check_retired(const std::vector<std::string> &before, const std::vector<std::string> &after,
                   const taken_t &t)
{
  size_t kept = 0;
  int retired = 0;
  for (const std::string &line : before) {
    if (kept < after.size() && after[kept] == line) {
      ++kept;
      continue;
    }
    assignment_t entry;
    int rc = decode(line, &entry);
    if (rc == LINE_OK && is_work(entry, t)) {
      ++retired;
    } else {
      FUZZ_CHECK(rc != LINE_OK && rc != LINE_K_TOO_LARGE);
    }
  }
  FUZZ_CHECK(kept == after.size());
  FUZZ_CHECK(retired == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string original(reinterpret_cast<const char *>(data), size);
  fuzz_write_file(WORKFILE, original);
  taken_t first;
  int rc = take(&first);
  // Reading never changes the file.
  FUZZ_CHECK(fuzz_read_file(WORKFILE) == original);
  if (rc == NO_VALID_ASSIGNMENT) return 0;
  FUZZ_CHECK(rc == ASSIGNMENT_FOUND);

  taken_t last = first;
  std::string text = original;
  if (first.bit_max - first.bit_min > 1) {
    FUZZ_CHECK(clear_assignment(WORKFILE, first.fermat, first.exponent, first.bit_min, first.bit_max,
                                first.k_min, first.k_max, first.bit_min + 1) == ASSIGNMENT_CLEARED);
    FUZZ_CHECK(!fuzz_file_exists(WORKTODO_TMP_NAME));
    std::string moved = fuzz_read_file(WORKFILE);
    check_moved(lines_of(text), lines_of(moved), first);
    // The moved line is still the first runnable one, with the same work
    // from the next level on; a k lower bound is left behind.
    FUZZ_CHECK(take(&last) == ASSIGNMENT_FOUND);
    FUZZ_CHECK(last.fermat == first.fermat && last.exponent == first.exponent);
    FUZZ_CHECK(last.bit_min == first.bit_min + 1 && last.bit_max == first.bit_max);
    FUZZ_CHECK(last.k_min == 0 && last.k_max == first.k_max);
    FUZZ_CHECK(std::strcmp(last.key, first.key) == 0);
    text = moved;
  }

  FUZZ_CHECK(clear_assignment(WORKFILE, last.fermat, last.exponent, last.bit_min, last.bit_max, last.k_min,
                              last.k_max, 0) == ASSIGNMENT_CLEARED);
  FUZZ_CHECK(!fuzz_file_exists(WORKTODO_TMP_NAME));
  check_retired(lines_of(text), lines_of(fuzz_read_file(WORKFILE)), last);
  return 0;
}
