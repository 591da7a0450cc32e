#include "report/progress_line.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "report/compact_line.h"
#include "report/report_clock.h"
#include "report/report_units.h"
#include "run/run_progress.h"

namespace {

// The format is read up to this position; a placeholder there still takes
// its letter.
constexpr int last_format_position = 249;
// The line goes out in pieces once it holds more than this; no placeholder
// adds more than 50 characters, so the buffer never overflows.
constexpr size_t flush_above = 200;
constexpr int header_interval = 20;
// cpu_wait when the candidates are sieved on the GPU: the CPU-sieve fields
// have nothing to show.
constexpr float gpu_sieving_wait = -2.0f;

struct line_buffer_t {
  char text[256];
  size_t length;
  size_t printed;  // of the line, in earlier pieces
};

void append(line_buffer_t *line, const char *piece)
{
  size_t room = sizeof(line->text) - 1 - line->length;
  size_t length = std::strlen(piece);
  if (length > room) length = room;
  std::memcpy(line->text + line->length, piece, length);
  line->length += length;
  line->text[line->length] = '\0';
}

void flush(line_buffer_t *line)
{
  std::fputs(line->text, stdout);
  line->printed += line->length;
  line->length = 0;
  line->text[0] = '\0';
}

// Local time of the line, read at its first date or time placeholder.
struct line_time_t {
  bool read;
  std::tm local;
};

const std::tm *line_local_time(line_time_t *time)
{
  if (!time->read) {
    std::time_t now = report_now();
    localtime_r(&now, &time->local);
    time->read = true;
  }
  return &time->local;
}

void format_class_time(char *piece, size_t size, unsigned long long class_time)
{
  double seconds = class_time / 1000.0;
  const char *format = class_time <= 99999ull     ? "%6.3f"
                       : class_time <= 999999ull  ? "%6.2f"
                       : class_time <= 9999999ull ? "%6.1f"
                                                  : "%6.0f";
  std::snprintf(piece, size, format, seconds);
}

// Time left for the classes not yet tested, at the mean pace of the classes
// run so far in the level.
void format_eta(char *piece, size_t size, const mystuff_t *mystuff)
{
  unsigned long long ms = 0;
  const bool known = progress_level_left_ms(mystuff, &ms);
  format_time_left(piece, size, known, ms);
}

// Share of the whole assignment's classes done, and the time to its end.
void format_assignment(char *piece, size_t size, const mystuff_t *mystuff)
{
  double percent = 0.0;
  unsigned long long ms = 0;
  char left[16];
  const bool known = progress_assignment_left_ms(mystuff, &ms);
  format_time_left(left, sizeof(left), known, ms);
  if (progress_assignment_percent(mystuff, &percent))
    std::snprintf(piece, size, "%5.1f%% %s", percent, left);
  else
    std::snprintf(piece, size, "  n.a. %s", left);
}

double raw_candidates(const mystuff_t *mystuff)
{
  return static_cast<double>(mystuff->class_chunks) * mystuff->gpu_sieve_processing_size;
}

// The text of placeholder %letter.
void format_placeholder(char *piece, size_t size, char letter, const mystuff_t *mystuff, line_time_t *time)
{
  const bool gpu_sieving = mystuff->cpu_wait == gpu_sieving_wait;
  piece[0] = '\0';
  switch (letter) {
    case 'C': std::snprintf(piece, size, "%4d", mystuff->class_number); break;
    case 'c': std::snprintf(piece, size, "%3d", mystuff->class_counter); break;
    case 'p':
      std::snprintf(piece, size, "%5.1f",
                    mystuff->class_counter * 100 / static_cast<double>(NUM_TESTED_CLASSES));
      break;
    case 't': format_class_time(piece, size, mystuff->class_time); break;
    case 'e': format_eta(piece, size, mystuff); break;
    case 'a': format_assignment(piece, size, mystuff); break;
    case 'n':
      if (!gpu_sieving) break;
      if (1000000000 / mystuff->gpu_sieve_processing_size < mystuff->class_chunks)
        std::snprintf(piece, size, "%6.2fG", raw_candidates(mystuff) / 1e9);
      else
        std::snprintf(piece, size, "%6.2fM", raw_candidates(mystuff) / 1e6);
      break;
    case 'r':
      if (gpu_sieving)
        std::snprintf(piece, size, "%6.2f", raw_candidates(mystuff) / (mystuff->class_time * 1000.0));
      break;
    case 's':
      if (gpu_sieving) std::snprintf(piece, size, "%7d", mystuff->gpu_sieve_primes - 1);
      break;
    case 'g':
      if (gpu_sieving) std::snprintf(piece, size, "  n.a. ");
      break;
    case 'W':
      if (mystuff->cpu_wait >= 0.0f)
        std::snprintf(piece, size, "%6.2f", mystuff->cpu_wait);
      else
        std::snprintf(piece, size, " n.a.");
      break;
    case 'w': std::snprintf(piece, size, "(n.a.)"); break;
    case 'M': std::snprintf(piece, size, "%-10u", mystuff->exponent); break;
    case 'l': std::snprintf(piece, size, "%2d", mystuff->bit_min); break;
    case 'u': std::snprintf(piece, size, "%2d", mystuff->bit_max_stage); break;
    case 'd': std::strftime(piece, size, "%b %d", line_local_time(time)); break;
    case 'T': std::strftime(piece, size, "%H:%M", line_local_time(time)); break;
    case 'U': std::snprintf(piece, size, "%s", mystuff->v5_user_id); break;
    case 'H': std::snprintf(piece, size, "%s", mystuff->computer_id); break;
    case '%': std::snprintf(piece, size, "%%"); break;
    default: std::snprintf(piece, size, "%%%%"); break;
  }
}

void print_header_when_due(mystuff_t *mystuff)
{
  if (mystuff->output_counter == 0) {
    if (mystuff->cpu_wait == gpu_sieving_wait) std::printf("%s\n", mystuff->progressheader);
    mystuff->output_counter = header_interval;
  }
  if (mystuff->printmode == 0) --mystuff->output_counter;
}

}  // namespace

void print_status_line(mystuff_t *mystuff)
{
  print_header_when_due(mystuff);

  line_buffer_t line = {};
  line_time_t time = {};
  const char *format = mystuff->progressformat;
  for (int i = 0; format[i] != '\0' && i <= last_format_position;) {
    if (format[i] != '%') {
      const char literal[2] = {format[i], '\0'};
      append(&line, literal);
      ++i;
    } else {
      char piece[64];
      format_placeholder(piece, sizeof(piece), format[i + 1], mystuff, &time);
      append(&line, piece);
      // A lone % at the end takes no letter with it.
      if (format[i + 1] == '\0') break;
      i += 2;
    }
    if (line.length > flush_above) flush(&line);
  }
  if (mystuff->printmode == 1) {
    flush(&line);
    for (size_t pad = compact_line_padding(line.printed); pad > 0; --pad) std::fputc(' ', stdout);
  }
  append(&line, mystuff->printmode == 1 ? "\r" : "\n");
  flush(&line);
  // A compact line ends without a line feed; show it now.
  std::fflush(stdout);
}
