// One ruzo per working directory: two would take the same assignment and
// race on the rewrites of the worktodo file, losing lines.
#pragma once

#define INSTANCE_LOCK_FILE "ruzo.lock"

// Takes an exclusive advisory lock (flock) on the lock file in the working
// directory, creating it if needed, and on the directory itself, and holds
// both for the life of the process; the system releases them when the
// process ends, however it ends, so a file left behind blocks nobody, and
// deleting the file while ruzo runs does not let a second one in. 0 when taken; otherwise prints an
// "ERROR:" line naming the file and returns 1.
int take_instance_lock();
