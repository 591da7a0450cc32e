#include "report/results_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "grid/grid.h"
#include "report/report_clock.h"

namespace {

void report_lost_line(const char *filename, int error, const char *line)
{
  size_t length = std::strlen(line);
  const char *line_end = length > 0 && line[length - 1] == '\n' ? "" : "\n";
  std::printf("ERROR: cannot write to results file \"%s\" (%s): %s%s", filename, std::strerror(error), line,
              line_end);
  std::fflush(stdout);
}

// Best effort: should this fail too, the ERROR line still carries the text.
void take_back(int fd, off_t size)
{
  int ignored = ftruncate(fd, size);
  (void)ignored;
}

}  // namespace

// Straight to the file descriptor: a stdio buffer that failed to flush
// would be written again, in part, when the file is closed.
int append_results_line(const char *filename, const char *line)
{
  int fd = open(grid_file_name(filename).c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (fd < 0) {
    report_lost_line(filename, errno, line);
    return 1;
  }
  // Where the file ends now, so that a line cut short by a full disk can be
  // taken back instead of running into the next one.
  struct stat before;
  const bool regular = fstat(fd, &before) == 0 && S_ISREG(before.st_mode);

  // One write does it; another is tried only if the system took part of it.
  const size_t length = std::strlen(line);
  size_t done = 0;
  int error = 0;
  while (done < length) {
    ssize_t written = write(fd, line + done, length - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(written);
  }
  // On the disk before the worktodo file, synced in its rewrite, gives the
  // work up: a power loss must not keep the one and lose the other.
  if (error == 0 && regular && fsync(fd) != 0) error = errno;
  if (error != 0 && regular) take_back(fd, before.st_size);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    report_lost_line(filename, error, line);
    return 1;
  }
  return 0;
}

void format_identity_prefix(const mystuff_t *mystuff, char *text, size_t size)
{
  if (mystuff->v5_user_id[0] != '\0' && mystuff->computer_id[0] != '\0')
    std::snprintf(text, size, "UID: %s/%s, ", mystuff->v5_user_id, mystuff->computer_id);
  else if (size > 0)
    text[0] = '\0';
}

void format_timestamp_line(char *text, size_t size)
{
  std::time_t now = report_now();
  char stamp[32] = "";
  ctime_r(&now, stamp);
  stamp[std::strcspn(stamp, "\n")] = '\0';
  std::snprintf(text, size, "[%s]\n", stamp);
}
