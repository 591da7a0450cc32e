// A worktodo line moved to a higher lower bit level, as the queue writes it
// back when a bit level of it is done.
#pragma once

#include <string>

#include "workqueue/worktodo_line.h"

// The line moved to bit_min_new: the keyword, the key, the exponent, a bit
// level as lower bound, the upper bound as parsed and the rest of the old
// line. The parsed bound can read differently than the old one, when the
// rest continues its digits ("1e3" before "e5") or when a longer number
// pushes the line past its limit: then the bound as it stood, and failing
// that without the trailing text. False when no form reads back.
bool moved_line(const assignment_t &entry, const worktodo_line_t &line, int bit_min_new, std::string *moved);

// Whether the line can be moved to every level it will start at, from the
// one after its lower bit level up to the one below its upper bit level:
// a line that cannot is run again from its first level on every start.
bool movable_through_all_levels(const assignment_t &entry, const worktodo_line_t &line);
