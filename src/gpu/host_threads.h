// Host threads started where the system may refuse some: under a limit of
// processes per user (ulimit -u) or of memory, the threads that could be
// started do the work, and a warning says how many.
#pragma once

#include <pthread.h>

// Starts body(arguments[i]) on a thread for i = 0 .. wanted - 1, until the
// system refuses one; returns how many started. Their handles go to
// `threads`, or with threads null they run detached. When fewer than
// `wanted` started, a warning says how many of `what` (such as "worker
// threads") run, counting `running` ones already there, and the system's
// reason.
int start_host_threads(int wanted, void *(*body)(void *), void *const *arguments, pthread_t *threads,
                       const char *what, int running);
