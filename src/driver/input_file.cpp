#include "driver/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "grid/grid.h"

FILE *open_input_file(const char *path, long max_bytes, int *error)
{
  // Non-blocking, so that opening a FIFO returns at once; the flag is of no
  // account for the regular file that is then read.
  int fd = open(grid_file_name(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  struct stat s;
  *error = fstat(fd, &s) != 0      ? errno
           : S_ISDIR(s.st_mode)    ? EISDIR
           : !S_ISREG(s.st_mode)   ? INPUT_NOT_REGULAR
           : s.st_size > max_bytes ? INPUT_TOO_LARGE
                                   : 0;
  FILE *file = *error == 0 ? fdopen(fd, "r") : nullptr;
  if (file == nullptr) {
    if (*error == 0) *error = errno;
    close(fd);
  }
  return file;
}

void describe_input_file_error(int error, long max_bytes, char *text, size_t size)
{
  if (error == INPUT_NOT_REGULAR)
    std::snprintf(text, size, "not a regular file");
  else if (error == INPUT_TOO_LARGE)
    std::snprintf(text, size, "larger than %ld bytes", max_bytes);
  else
    std::snprintf(text, size, "%s", std::strerror(error));
}
