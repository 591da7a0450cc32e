// Replacing the worktodo file by a new copy of it in one rename. The copy is
// made in the directory of the file itself (the file a symbolic link names:
// the link stays, and the rename stays on one file system), under a name
// that is neither the file's nor the link's, created exclusively so that
// nothing planted under that name is followed or overwritten, and with the
// file's mode and group.
#pragma once

#include <sys/stat.h>

#include <string>

struct replacement_paths_t {
  std::string target;  // the file to replace, links resolved
  std::string copy;    // the new copy, beside it
};

// False (with errno) when path does not name an existing file.
bool find_replacement_paths(const char *path, const char *copy_name, replacement_paths_t *paths);

// Creates the copy for writing, a stale one removed first, with the mode
// and group of the file described by `like`; the descriptor, or -1 with
// errno.
int create_copy(const replacement_paths_t &paths, const struct stat &like);

// Whether the file is still the one `seen` describes: same inode, size and
// modification time. False when someone changed it in the meantime.
bool unchanged_since(const replacement_paths_t &paths, const struct stat &seen);

// Renames the copy over the file and makes the rename durable; 0, or -1
// with errno.
int put_copy_in_place(const replacement_paths_t &paths);
