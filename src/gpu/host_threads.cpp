/*
 * Creates threads in index order and stops at the first refusal, so the count returned also says
 * how many leading entries of a non-null `threads` hold valid handles.
 */
#include "gpu/host_threads.h"

#include <cstdio>
#include <cstring>

int start_host_threads(int wanted, void *(*body)(void *), void *const *arguments, pthread_t *threads,
                       const char *what, int running)
{
  int started = 0;
  for (; started < wanted; ++started) {
    pthread_t thread;
    // pthread_create returns its error number instead of setting errno.
    const int error = pthread_create(&thread, nullptr, body, arguments[started]);
    if (error != 0) {
      std::printf("WARNING: only %d of %d %s could be started (%s); they do the work of all\n",
                  running + started, running + wanted, what, std::strerror(error));
      std::fflush(stdout);
      break;
    }
    if (threads != nullptr)
      threads[started] = thread;
    else
      pthread_detach(thread);
  }
  return started;
}
