/*
 * Rewrites a worktodo line to start at a higher bit level and accepts the new text only if it
 * decodes to the same work. Up to three forms are tried, and the first that reads back wins. The
 * check over all later levels runs the same rewrite in advance, which lets the queue skip a line
 * before any work is spent on it.
 */
#include "workqueue/moved_line.h"

#include <cstdio>
#include <cstring>

namespace {

// Indexed by entry.type, so the order must match ASSIGNMENT_MERSENNE, ASSIGNMENT_DOUBLE_MERSENNE
// and ASSIGNMENT_FERMAT (0, 1, 2).
const char *const STANDARD_KEYWORDS[] = {"Factor=", "MMFactor=", "FermatFactor="};

// Whether text decodes as the line of entry moved to bit_min_new.
bool reads_back_moved(const std::string &text, const assignment_t &entry, int bit_min_new)
{
  assignment_t again;
  size_t rest;
  return decode_whole_line(text, &again, &rest) == LINE_OK && again.type == entry.type &&
         again.exponent == entry.exponent && again.bit_min == bit_min_new && again.bit_max == entry.bit_max &&
         again.k_min == 0 && again.k_max == entry.k_max &&
         std::strcmp(again.assignment_key, entry.assignment_key) == 0;
}

}  // namespace

bool moved_line(const assignment_t &entry, const worktodo_line_t &line, int bit_min_new, std::string *moved)
{
  char head[256];
  const char *key_comma = entry.assignment_key[0] != '\0' ? "," : "";
  std::snprintf(head, sizeof head, "%s%s%s%u,%d,", STANDARD_KEYWORDS[entry.type], entry.assignment_key,
                key_comma, entry.exponent, bit_min_new);
  char parsed[24];
  if (entry.k_max != 0)
    std::snprintf(parsed, sizeof parsed, "%llu", entry.k_max);
  else
    std::snprintf(parsed, sizeof parsed, "%d", entry.bit_max);
  // The upper bound begins behind the last comma before its end.
  const std::string before_rest = line.text.substr(0, line.rest);
  // For "MMFactor=61,97,5e17 note" the rest is " note" and this is "5e17", while parsed holds the
  // same k written out in 18 digits.
  const std::string as_written = before_rest.substr(before_rest.rfind(',') + 1);
  const std::string rest = line.text.substr(line.rest);
  // The last line of a file may have no line end at all, which gives length 0.
  const size_t end_length = rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "\r\n") == 0 ? 2
                            : !rest.empty() && rest.back() == '\n'                            ? 1
                                                                                              : 0;
  const std::string line_end = rest.substr(rest.size() - end_length);
  for (const std::string &candidate :
       {head + (parsed + rest), head + as_written + rest, head + as_written + line_end}) {
    if (reads_back_moved(candidate, entry, bit_min_new)) {
      *moved = candidate;
      return true;
    }
  }
  return false;
}

bool movable_through_all_levels(const assignment_t &entry, const worktodo_line_t &line)
{
  std::string moved;
  // Each level is tried because a longer number can break the limit later on: going from 99 to 100
  // adds a character. A line from 70 to 73 is tried at 71 and 72; one that spans a single level
  // has nothing to try and passes.
  for (int level = entry.bit_min + 1; level < entry.bit_max; ++level)
    if (!moved_line(entry, line, level, &moved)) return false;
  return true;
}
