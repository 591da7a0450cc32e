#include "driver/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int take_instance_lock()
{
  // Read-only is enough for flock, and works on a lock file we may not write.
  int fd = open(INSTANCE_LOCK_FILE, O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::printf("ERROR: can't open the lock file \"%s\": %s\n", INSTANCE_LOCK_FILE, std::strerror(errno));
    return 1;
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno == EWOULDBLOCK)
      std::printf(
          "ERROR: another ruzo holds the lock file \"%s\" of this directory; "
          "use one working directory per device\n",
          INSTANCE_LOCK_FILE);
    else
      std::printf("ERROR: can't lock \"%s\": %s\n", INSTANCE_LOCK_FILE, std::strerror(errno));
    close(fd);
    return 1;
  }
  // The descriptor stays open, and the lock with it, until the process ends.
  return 0;
}
