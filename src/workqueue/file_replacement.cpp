#include "workqueue/file_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "grid/grid.h"

namespace {

std::string directory_of(const std::string &path) { return path.substr(0, path.rfind('/') + 1); }

// The same directory entry or the same file.
bool same_object(const std::string &a, const struct stat &b)
{
  struct stat s;
  return lstat(a.c_str(), &s) == 0 && s.st_dev == b.st_dev && s.st_ino == b.st_ino;
}

}  // namespace

bool find_replacement_paths(const char *logical, const char *copy_name, replacement_paths_t *paths)
{
  const std::string name = grid_file_name(logical);
  const char *path = name.c_str();
  char resolved[PATH_MAX];
  struct stat link, file;
  if (realpath(path, resolved) == nullptr || lstat(path, &link) != 0 || stat(resolved, &file) != 0)
    return false;
  paths->target = resolved;
  // The copy's name must not be the worktodo file's, nor the link's that
  // names it: a rewrite would destroy the work it copies.
  paths->copy = directory_of(paths->target) + copy_name;
  while (same_object(paths->copy, link) || same_object(paths->copy, file)) paths->copy += ".tmp";
  return true;
}

int create_copy(const replacement_paths_t &paths, const struct stat &like)
{
  // A stale copy, or a link planted in its place, goes; O_EXCL and
  // O_NOFOLLOW then refuse whatever appears there before the open.
  if (unlink(paths.copy.c_str()) != 0 && errno != ENOENT) return -1;
  int fd = open(paths.copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // The group first: changing it clears the set-id bits of the mode. A user
  // outside the group cannot keep it, which does not stop the rewrite.
  int ignored = fchown(fd, static_cast<uid_t>(-1), like.st_gid);
  (void)ignored;
  if (fchmod(fd, like.st_mode & 07777) != 0) {
    const int error = errno;
    close(fd);
    unlink(paths.copy.c_str());
    errno = error;
    return -1;
  }
  return fd;
}

bool unchanged_since(const replacement_paths_t &paths, const struct stat &seen)
{
  struct stat now;
  return stat(paths.target.c_str(), &now) == 0 && now.st_dev == seen.st_dev && now.st_ino == seen.st_ino &&
         now.st_size == seen.st_size && now.st_mtim.tv_sec == seen.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec;
}

int put_copy_in_place(const replacement_paths_t &paths)
{
  if (std::rename(paths.copy.c_str(), paths.target.c_str()) != 0) return -1;
  // A power loss must not bring the old list back once the results of the
  // retired work are on the disk.
  int dir = open(directory_of(paths.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return 0;
}
