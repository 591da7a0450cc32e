#include "run/checkpoint.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "bignum/result_layout.h"
#include "driver/input_file.h"
#include "driver/version.h"
#include "grid/grid.h"
#include "run/k_range.h"
#include "run/mystuff.h"

void checkpoint_name(int fermat, unsigned exponent, char *name, size_t size)
{
  std::snprintf(name, size, "%s%u.ckp", fermat ? "F" : "M", exponent);
}

namespace {

// Where a new checkpoint is written before it replaces the old one.
std::string temporary_name(const std::string &path) { return path + ".tmp"; }

// Long enough for the line of a position inside a class; a line at a class
// boundary stays within the 100 characters of the file format.
constexpr size_t line_size = 160;

// What a position inside a class adds to the header, before its colon: a
// reader that knows class boundaries only then finds the header differ and
// rejects the file, also with -nocheck, instead of skipping the candidates.
const char *const in_class_marker = " in-class ";

// The part of the line that identifies the run, and where in a class it is.
int checkpoint_header(int fermat, unsigned exponent, int bit_min, int bit_max_stage, unsigned long long k_min,
                      unsigned long long k_max, unsigned long long candidates_done, char *header, size_t size)
{
  k_range_t k = effective_k_range(fermat, exponent, bit_min, bit_max_stage, k_min, k_max);
  int length = std::snprintf(header, size, "%u %d %d %llu %llu %d %s", exponent, bit_min, bit_max_stage, k.lo,
                             k.hi, NUM_CLASSES, RUZO_VERSION);
  if (candidates_done != 0)
    length += std::snprintf(header + length, size - static_cast<size_t>(length), "%s%llu", in_class_marker,
                            candidates_done);
  return length + std::snprintf(header + length, size - static_cast<size_t>(length), ":");
}

// header + " class factors" + " CHECKSUM", as the writer formats it.
void checkpoint_line(const char *header, int class_index, int factors, char *line, size_t size)
{
  int length = std::snprintf(line, size, "%s %d %d", header, class_index, factors);
  unsigned checksum = checkpoint_checksum(line, static_cast<unsigned>(length));
  std::snprintf(line + length, size - static_cast<size_t>(length), " %08X", checksum);
}

// The candidates done that a line inside a class names after the run's
// header: digits and the colon right after them; 0 when there are none.
unsigned long long candidates_named(const char *text, const char *run_header)
{
  const size_t run_length = std::strlen(run_header) - 1;  // without its colon
  if (std::strncmp(text, run_header, run_length) != 0) return 0;
  text += run_length;
  const size_t marker_length = std::strlen(in_class_marker);
  if (std::strncmp(text, in_class_marker, marker_length) != 0) return 0;
  text += marker_length;
  if (*text < '0' || *text > '9') return 0;
  char *end;
  errno = 0;
  const unsigned long long candidates = std::strtoull(text, &end, 10);
  return errno == 0 && *end == ':' ? candidates : 0;
}

// A position inside a class that the writer could have written: a class
// that is tested, with candidates left after those done.
bool position_in_range(int fermat, unsigned exponent, int bit_min, int bit_max_stage,
                       unsigned long long k_min, unsigned long long k_max, int class_index,
                       unsigned long long candidates_done)
{
  k_range_t k = effective_k_range(fermat, exponent, bit_min, bit_max_stage, k_min, k_max);
  if (!class_needed(fermat, exponent, k.lo, class_index)) return false;
  const unsigned long long start = k.lo + static_cast<unsigned long long>(class_index);
  return start <= k.hi && candidates_done <= (k.hi - start) / NUM_CLASSES;
}

// Warns that the checkpoint was not written, and why; returns 1.
int unwritten(const char *name, int error)
{
  std::printf("WARNING, could not write checkpoint file \"%s\" (%s)\n", name, std::strerror(error));
  return 1;
}

// False, with the reason in errno, when not all of it was written.
bool write_all(int fd, const char *text, size_t length)
{
  while (length > 0) {
    ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    text += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The class and factor count behind the header, read as "%d %d" reads them
// but refusing a number beyond an int, which %d would wrap into another.
bool read_class_and_factors(const char *text, int *class_index, int *factors)
{
  for (int *value : {class_index, factors}) {
    char *end;
    errno = 0;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || parsed < INT_MIN || parsed > INT_MAX) return false;
    *value = static_cast<int>(parsed);
    text = end;
  }
  return true;
}

// The most factors the classes up to the last finished one can report: a
// larger count, however well its checksum matches, was never written by a
// run, and summing it up would overflow.
int most_factors_up_to(int fermat, unsigned exponent, int bit_min, int bit_max_stage,
                       unsigned long long k_min, unsigned long long k_max, int last_class)
{
  const k_range_t k = effective_k_range(fermat, exponent, bit_min, bit_max_stage, k_min, k_max);
  int tested = 0;
  for (int i = 0; i <= last_class; ++i) tested += class_needed(fermat, exponent, k.lo, i);
  return tested * RESULT_FACTOR_COUNT_LIMIT;
}

}  // namespace

unsigned checkpoint_checksum(const char *text, unsigned length)
{
  unsigned crc = 0;
  for (unsigned i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    for (int bit = 7; bit >= 0; --bit) {
      unsigned out = crc >> 31;
      crc <<= 1;
      if (out != ((c >> bit) & 1u)) crc ^= 0x04C11DB7u;
    }
  }
  return crc;
}

int checkpoint_write(int fermat, unsigned exponent, int bit_min, int bit_max_stage, unsigned long long k_min,
                     unsigned long long k_max, int class_index, int factors,
                     unsigned long long candidates_done)
{
  char name[32], header[line_size], line[line_size];
  checkpoint_name(fermat, exponent, name, sizeof(name));
  const std::string path = grid_file_name(name), temporary = temporary_name(path);
  checkpoint_header(fermat, exponent, bit_min, bit_max_stage, k_min, k_max, candidates_done, header,
                    sizeof(header));
  checkpoint_line(header, class_index, factors, line, sizeof(line));

  // Written beside the old file and renamed over it only once it is safely
  // on disk: a crash or a full disk never costs the previous checkpoint.
  // Created afresh: a stale file goes first, and whatever appears under
  // the name before the open (a planted link) is refused, not followed.
  if (unlink(temporary.c_str()) != 0 && errno != ENOENT) return unwritten(name, errno);
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return unwritten(name, errno);
  bool written = write_all(fd, line, std::strlen(line)) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    std::remove(temporary.c_str());
    return unwritten(name, error);
  }
  return 0;
}

int checkpoint_read(int fermat, unsigned exponent, int bit_min, int bit_max_stage, unsigned long long k_min,
                    unsigned long long k_max, int nocheck, int *class_index, int *factors,
                    unsigned long long *candidates_done)
{
  *class_index = -1;
  *factors = 0;
  *candidates_done = 0;
  char name[32], header[line_size], text[line_size] = {0}, expected[2 * line_size];
  checkpoint_name(fermat, exponent, name, sizeof(name));
  int open_error;
  FILE *file = open_input_file(name, CHECKPOINT_FILE_MAX_BYTES, &open_error);
  if (file == nullptr) return 0;
  size_t length = std::fread(text, 1, sizeof(text) - 1, file);
  std::fclose(file);
  text[length] = '\0';

  // A line at a class boundary has the run's header; one inside a class
  // names the candidates done in the header.
  int header_length =
      checkpoint_header(fermat, exponent, bit_min, bit_max_stage, k_min, k_max, 0, header, sizeof(header));
  if (header_length > 69) return 0;
  const unsigned long long candidates = candidates_named(text, header);
  if (candidates != 0)
    header_length = checkpoint_header(fermat, exponent, bit_min, bit_max_stage, k_min, k_max, candidates,
                                      header, sizeof(header));
  if (std::strncmp(text, header, static_cast<size_t>(header_length)) != 0) return 0;

  int stored_class, stored_factors;
  if (!read_class_and_factors(text + header_length, &stored_class, &stored_factors)) return 0;
  if (stored_class < 0 || stored_class >= NUM_CLASSES || stored_factors < 0) return 0;
  // The class under way counts with the finished ones: what it found so far is in the count.
  if (stored_factors >
      most_factors_up_to(fermat, exponent, bit_min, bit_max_stage, k_min, k_max, stored_class))
    return 0;
  if (candidates != 0 &&
      !position_in_range(fermat, exponent, bit_min, bit_max_stage, k_min, k_max, stored_class, candidates))
    return 0;
  if (!nocheck) {
    checkpoint_line(header, stored_class, stored_factors, expected, sizeof(expected));
    // The file holds no NUL of its own: the whole of it must be the line.
    if (std::strlen(text) != length || std::strcmp(text, expected) != 0) return 0;
  }
  *class_index = stored_class;
  *factors = stored_factors;
  *candidates_done = candidates;
  return 1;
}

void checkpoint_delete(int fermat, unsigned exponent)
{
  char name[32];
  checkpoint_name(fermat, exponent, name, sizeof(name));
  const std::string path = grid_file_name(name);
  if (std::remove(path.c_str()) != 0 && errno != ENOENT)
    std::printf("WARNING: can't delete the checkpoint file \"%s\" (%s)\n", name, std::strerror(errno));
  // A write cut short by a crash leaves its temporary file; nothing renames
  // it any more once the run is done.
  std::remove(temporary_name(path).c_str());
}
