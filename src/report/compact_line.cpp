/*
 * Keeps the last compact line's length, one value for all callers.
 */
#include "report/compact_line.h"

namespace {

size_t last_length = 0;

}  // namespace

size_t compact_line_padding(size_t length)
{
  const size_t padding = last_length > length ? last_length - length : 0;
  last_length = length;
  return padding;
}
