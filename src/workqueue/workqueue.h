// The assignment queue of the worktodo file: take the first runnable line,
// retire it or move it to its next bit level. The file is opened anew for
// every call; the caller prints the message of a non-zero code.
#pragma once

#include <string>

#include "workqueue/worktodo_line.h"

// Codes of get_next_assignment.
enum {
  ASSIGNMENT_FOUND = 0,
  WORKFILE_UNREADABLE = 1,  // the file cannot be opened or read
  NO_VALID_ASSIGNMENT = 2,
};

// Codes of clear_assignment. After CLEAR_CANT_OPEN_WORKFILE,
// CLEAR_CANT_WRITE_TMP and CLEAR_CANT_RENAME, errno holds the reason.
enum {
  ASSIGNMENT_CLEARED = 0,
  CLEAR_CANT_OPEN_WORKFILE = 3,  // also: the worktodo file could not be read
  CLEAR_CANT_WRITE_TMP = 4,      // "__worktodo__.tmp" could not be created or written
  CLEAR_NOT_FOUND = 5,           // no matching line; nothing changed
  CLEAR_CANT_RENAME = 6,         // the new file could not take the worktodo file's place
  CLEAR_LINE_TOO_LONG = 7,       // the moved line would no longer fit a line; nothing changed
  CLEAR_KEEPS_CHANGING = 8,      // others kept changing the file while it was rewritten; nothing changed
};

// The temporary copy written by clear_assignment, in the directory of the
// worktodo file (of the file a link names), or this name with ".tmp" added
// when that is the worktodo file's own name.
#define WORKTODO_TMP_NAME "__worktodo__.tmp"

// 0 when the worktodo file can be rewritten (or does not exist, or is no
// regular file, which the reading refuses), else the errno of creating its
// temporary copy, whose path goes to *copy: the work of a bit level must not
// be done when it cannot be retired.
int worktodo_rewritable(const char *workfile, std::string *copy);

// Fills the outputs from the first line that parses and passes the range
// check; lines before it are reported (verbosity > 0) and left alone.
// assignment_key may be null, else it takes the line's key (101 bytes).
int get_next_assignment(const char *workfile, int *fermat, unsigned *exponent, int *bit_min, int *bit_max,
                        unsigned long long *k_min, unsigned long long *k_max, char *assignment_key,
                        int verbosity);

// A runnable line of the file, as get_next_assignment would take it.
struct queued_assignment_t {
  assignment_t entry;
  unsigned line_number;
};
// false: no further line is wanted.
typedef bool (*assignment_visitor_t)(void *context, const queued_assignment_t *assignment);
// Hands every runnable line to `visit` in file order, until it declines
// one, reporting the lines skipped meanwhile as get_next_assignment does
// (which is this walk stopped at its first line); same codes.
int walk_assignments(const char *workfile, int verbosity, assignment_visitor_t visit, void *context);

// Removes the line read as (fermat, exponent, bit_min, bit_max, k_min, k_max)
// or, when bit_min < bit_min_new < bit_max, rewrites it to start at
// bit_min_new. The worktodo file is replaced in one rename, so it always
// holds either the old or the new list of work; a change someone else made
// to it meanwhile is kept, the copy being made again from the changed file. A moved line always reads
// back as the same work: where its upper bound, written as parsed, would run
// into the trailing text or push the line past its limit, the bound is
// written as it stood, and if that is still too long the trailing text is
// dropped (the line end stays).
int clear_assignment(const char *workfile, int fermat, unsigned exponent, int bit_min, int bit_max,
                     unsigned long long k_min, unsigned long long k_max, int bit_min_new);
