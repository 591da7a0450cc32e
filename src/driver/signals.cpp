#include "driver/signals.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "driver/exit_status.h"

namespace {

mystuff_t *signal_handler_mystuff = nullptr;

// The signals that ask for a stop: Ctrl-C, a service manager's stop, and a
// terminal or SSH connection that went away.
const struct {
  int number;
  const char *message;
} stop_signals[] = {
    {SIGINT, "received signal \"SIGINT\"\n"},
    {SIGTERM, "received signal \"SIGTERM\"\n"},
    {SIGHUP, "received signal \"SIGHUP\"\n"},
};

// Only async-signal-safe calls here: a signal may land in the middle of
// other output. Nothing is written that would block: with standard output
// into a pipe nobody reads, the handler must still return, and a second
// signal still end the process.
void say(const char *text)
{
  size_t length = std::strlen(text);
  while (length > 0) {
    pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    if (poll(&out, 1, 0) != 1 || (out.revents & POLLOUT) == 0) return;
    ssize_t n = write(STDOUT_FILENO, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

}  // namespace

void register_signal_handler(mystuff_t *mystuff)
{
  signal_handler_mystuff = mystuff;
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = my_signal_handler;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes resume instead of failing half-way.
  action.sa_flags = SA_RESTART;
  for (const auto &stop : stop_signals) sigaction(stop.number, &action, nullptr);
  // A reader of standard output that went away (a pipe into a closed
  // session) makes writes fail rather than end the process before it has
  // saved its work.
  std::signal(SIGPIPE, SIG_IGN);
}

void my_signal_handler(int signum)
{
  mystuff_t *mystuff = signal_handler_mystuff;
  if (mystuff->printmode == 1) say("\n");
  mystuff->quit = mystuff->quit + 1;
  if (mystuff->quit == 1) {
    for (const auto &stop : stop_signals)
      if (stop.number == signum) say(stop.message);
    say("ruzo will exit once the current class is finished.\n");
    say("press ^C again to exit immediately\n");
    if (mystuff->quit == 1) return;
  }
  say("ruzo will exit NOW!\n");
  _exit(EXIT_STATUS_FATAL);
}
