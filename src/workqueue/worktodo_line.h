// One line of the worktodo file: reading it byte for byte and decoding it
// into an assignment record.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Line types; only double Mersenne and Fermat lines are ever run.
enum {
  ASSIGNMENT_MERSENNE = 0,  // "Factor="
  ASSIGNMENT_DOUBLE_MERSENNE = 1,  // "MMFactor="
  ASSIGNMENT_FERMAT = 2,  // "FermatFactor="
};

// Result codes of parse_worktodo_line.
enum {
  LINE_OK = 0,
  LINE_END_OF_FILE = 1,
  LINE_TOO_LONG = 2,  // 100 or more characters before the line end
  LINE_NO_KEYWORD = 3,
  LINE_BAD_FORMAT = 4,  // wrong number of fields, or a field holds no number
  LINE_MERSENNE = 5,  // a "Factor=" line
  LINE_BAD_DATA = 6,  // a number out of range, or bounds that do not increase
  LINE_BLANK = 7,
  LINE_COMMENT = 8,
  LINE_K_TOO_LARGE = 9,  // a k bound of 2^64 or more
  LINE_UNMOVABLE = 10,   // the line moved to a later level would be too long (found by the queue)
};

// The longest line holds this many characters before its line end; only
// these are decoded.
#define WORKTODO_LINE_MAX 99

struct assignment_t {
  int type;
  unsigned exponent;  // p of MMp, n of k*2^n+1
  int bit_min;
  int bit_max;
  unsigned long long k_min;  // 0: the lower bound is a bit level
  unsigned long long k_max;  // 0: the upper bound is a bit level
  char assignment_key[WORKTODO_LINE_MAX + 2];  // empty when the line has none
};

struct worktodo_line_t {
  std::string text;  // every byte as read, line end included
  size_t rest;       // offset behind the upper bound's number (decoded lines)
};

// Reads the next line of file into line and decodes it into entry, which is
// filled only for LINE_OK and LINE_TOO_LONG.
int parse_worktodo_line(FILE *file, assignment_t *entry, worktodo_line_t *line);

// Decodes a NUL-terminated line text; *rest receives the offset behind the
// upper bound's number.
int decode_worktodo_line(const char *text, assignment_t *entry, size_t *rest);

// What parse_worktodo_line makes of a line that reads as text (line end
// included): its first characters decoded, with the length limit.
int decode_whole_line(const std::string &text, assignment_t *entry, size_t *rest);
