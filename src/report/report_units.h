// Texts of times and counts that several reports show alike.
#pragma once

#include <cstddef>

// A time left in the progress line's six-character form: " 5m07s" up to an
// hour, " 3h05m" up to a day, " 2d13h" above; "  n.a." when unknown.
void format_time_left(char *text, size_t size, bool known, unsigned long long ms);
// An elapsed time with the fields it needs: "2.345s", "1m 02.345s",
// "3h 01m 02.345s", "2d 03h 01m 02.345s".
void format_elapsed(char *text, size_t size, unsigned long long us);
// A count of candidates with a unit: "950", "134.22M", "1.07G", "2.46T".
void format_count(char *text, size_t size, double count);
