#include "driver/signals.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

#include "driver/exit_status.h"

namespace {

mystuff_t *signal_handler_mystuff = nullptr;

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
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void my_signal_handler(int signum)
{
  mystuff_t *mystuff = signal_handler_mystuff;
  if (mystuff->printmode == 1) say("\n");
  mystuff->quit = mystuff->quit + 1;
  if (mystuff->quit == 1) {
    say(signum == SIGINT ? "received signal \"SIGINT\"\n" : "received signal \"SIGTERM\"\n");
    say("ruzo will exit once the current class is finished.\n");
    say("press ^C again to exit immediately\n");
    if (mystuff->quit == 1) return;
  }
  say("ruzo will exit NOW!\n");
  _exit(EXIT_STATUS_FATAL);
}
