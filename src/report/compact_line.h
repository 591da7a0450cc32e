// Compact mode (PrintMode=1): each line ends with a carriage return, so the
// next one overwrites it from its start. The status line of a long class is
// wider than a progress line, so a line shorter than the one it overwrites
// pads with spaces over the rest of it.
#pragma once

#include <cstddef>

// Spaces a compact line of `length` characters needs to cover the compact
// line before it; it becomes the line before the next.
size_t compact_line_padding(size_t length);
