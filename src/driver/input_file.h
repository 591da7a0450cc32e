// Files of outside input (settings, work, checkpoints) are read only when
// they are regular files of a sane size: a FIFO in their place would block
// the start, and a device such as /dev/zero never ends.
#pragma once

#include <cstddef>
#include <cstdio>

// The largest settings file, worktodo file and checkpoint file accepted.
#define INI_FILE_MAX_BYTES (1L << 20)
#define WORKTODO_FILE_MAX_BYTES (16L << 20)
#define CHECKPOINT_FILE_MAX_BYTES 4096L

// Why a file was not opened, besides an errno value.
enum {
  INPUT_NOT_REGULAR = -1,  // a FIFO, a device, a socket
  INPUT_TOO_LARGE = -2,    // more than the limit
};

// Opens path for reading when it is a regular file of at most max_bytes;
// otherwise null with *error set to errno (EISDIR for a directory) or to one
// of the codes above.
FILE *open_input_file(const char *path, long max_bytes, int *error);

// The reason of an error of open_input_file for a file of at most
// max_bytes, for a message ("not a regular file", "larger than 1048576
// bytes", or the system's text).
void describe_input_file_error(int error, long max_bytes, char *text, size_t size);
