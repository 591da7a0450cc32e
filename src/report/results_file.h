// Writing to the results file, the permanent record of what was found.
#pragma once

#include <cstddef>

#include "run/mystuff.h"

// Appends one line (ending in a line feed) in one write that is on the disk
// when this returns, so a crash cannot leave half a line nor a power loss
// drop a line whose work is already retired. When the file cannot be opened,
// written or synced, a part already written is taken back and an "ERROR:"
// line naming the file and the reason, and holding the whole line, goes to
// the screen instead: a found factor is never lost. Returns 0 when the line
// was written, else 1.
int append_results_line(const char *filename, const char *line);

// "UID: <user>/<computer>, " when both ids are set, else the empty text.
void format_identity_prefix(const mystuff_t *mystuff, char *text, size_t size);

// "[<local time as ctime shows it>]\n".
void format_timestamp_line(char *text, size_t size);
