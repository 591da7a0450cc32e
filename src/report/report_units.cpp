/*
 * Turns times and counts into short report texts, choosing the form by the size of the value. The
 * functions share no state, and a buffer too small for the text gets it cut short, not overrun.
 */
#include "report/report_units.h"

#include <cstdio>

void format_time_left(char *text, size_t size, bool known, unsigned long long ms)
{
  if (!known) {
    std::snprintf(text, size, "  n.a.");
    return;
  }
  const unsigned long long s = ms / 1000;
  // Cut down, not rounded: 307999 ms gives 307 s and " 5m07s". The limits end one millisecond
  // short of an hour and a day, so minutes stop at 59 and hours at 23.
  if (ms <= 3599999ull)
    std::snprintf(text, size, "%2llum%02llus", s / 60, s % 60);
  else if (ms <= 86399999ull)
    std::snprintf(text, size, "%2lluh%02llum", ms / 3600000, (s / 60) % 60);
  else
    std::snprintf(text, size, "%2llud%02lluh", ms / 86400000, (ms / 3600000) % 24);
}

void format_elapsed(char *text, size_t size, unsigned long long us)
{
  const unsigned long long ms = us / 1000, s = ms / 1000;
  const unsigned long long days = s / 86400, hours = s / 3600 % 24, minutes = s / 60 % 60;
  // The largest field that is not zero picks the form, and zeros below it still show: 3600000000
  // us gives "1h 00m 00.000s".
  if (days > 0)
    std::snprintf(text, size, "%llud %02lluh %02llum %02llu.%03llus", days, hours, minutes, s % 60, ms % 1000);
  else if (hours > 0)
    std::snprintf(text, size, "%lluh %02llum %02llu.%03llus", hours, minutes, s % 60, ms % 1000);
  else if (minutes > 0)
    std::snprintf(text, size, "%llum %02llu.%03llus", minutes, s % 60, ms % 1000);
  else
    std::snprintf(text, size, "%llu.%03llus", s % 60, ms % 1000);
}

void format_count(char *text, size_t size, double count)
{
  if (count < 1e6)
    std::snprintf(text, size, "%.0f", count);
  else if (count < 1e9)
    std::snprintf(text, size, "%.2fM", count / 1e6);
  else if (count < 1e12)
    std::snprintf(text, size, "%.2fG", count / 1e9);
  else if (count < 1e15)
    std::snprintf(text, size, "%.2fT", count / 1e12);
  else
    std::snprintf(text, size, "%.2fP", count / 1e15);
}
