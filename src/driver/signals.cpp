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
// other output.
void say(const char *text)
{
  size_t length = std::strlen(text);
  while (length > 0) {
    ssize_t n = write(STDOUT_FILENO, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

// The same, but waiting at most a moment for standard output to take it:
// with output into a pipe nobody reads, the process must still end. A slow
// reader gets the text.
void say_within_a_moment(const char *text)
{
  const int moment_ms = 2000;
  pollfd out = {STDOUT_FILENO, POLLOUT, 0};
  if (poll(&out, 1, moment_ms) == 1 && (out.revents & POLLOUT) != 0) say(text);
}

}  // namespace

void register_signal_handler(mystuff_t *mystuff)
{
  signal_handler_mystuff = mystuff;
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = my_signal_handler;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes resume instead of failing half-way. A
  // second signal may interrupt the handler itself, whose message may wait
  // for a slow reader of the output: then it ends the process there.
  action.sa_flags = SA_RESTART | SA_NODEFER;
  for (const auto &stop : stop_signals) sigaction(stop.number, &action, nullptr);
  // A reader of standard output that went away (a pipe into a closed
  // session) makes writes fail rather than end the process before it has
  // saved its work.
  std::signal(SIGPIPE, SIG_IGN);
}

void my_signal_handler(int signum)
{
  mystuff_t *mystuff = signal_handler_mystuff;
  // Counted before anything is written, and at once, since the handler of
  // a second signal may run in the middle of this one.
  const int signals = __atomic_add_fetch(&mystuff->quit, 1, __ATOMIC_SEQ_CST);
  if (signals == 1) {
    if (mystuff->printmode == 1) say("\n");
    for (const auto &stop : stop_signals)
      if (stop.number == signum) say(stop.message);
    say("ruzo will exit once the current class is finished.\n");
    say("press ^C again to exit immediately\n");
    if (mystuff->quit == 1) return;
  } else if (mystuff->printmode == 1) {
    say_within_a_moment("\n");
  }
  say_within_a_moment("ruzo will exit NOW!\n");
  _exit(EXIT_STATUS_FATAL);
}
