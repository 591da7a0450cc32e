#include "driver/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// 0, or the errno of a lock that could not be taken.
int lock_exclusive(int fd)
{
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

}  // namespace

int take_instance_lock()
{
  // Read-only is enough for flock, and works on a lock file we may not write.
  int file = open(INSTANCE_LOCK_FILE, O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (file < 0) {
    std::printf("ERROR: can't open the lock file \"%s\": %s\n", INSTANCE_LOCK_FILE, std::strerror(errno));
    return 1;
  }
  // The directory is locked as well: a lock file deleted while ruzo runs
  // would let a second one lock a new file of that name.
  int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int directory_error = directory < 0 ? errno : 0;
  int error = lock_exclusive(file);
  if (error == 0) error = directory < 0 ? directory_error : lock_exclusive(directory);
  if (error != 0) {
    if (error == EWOULDBLOCK)
      std::printf(
          "ERROR: another ruzo holds the lock file \"%s\" of this directory; "
          "use one working directory per device\n",
          INSTANCE_LOCK_FILE);
    else
      std::printf("ERROR: can't lock \"%s\": %s\n", INSTANCE_LOCK_FILE, std::strerror(error));
    close(file);
    if (directory >= 0) close(directory);
    return 1;
  }
  // The descriptors stay open, and the locks with them, until the process ends.
  return 0;
}
