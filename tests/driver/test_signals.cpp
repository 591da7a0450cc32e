// The stop-signal handler in-process, and the stopwatch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "driver/signals.h"
#include "driver/timer.h"

namespace {

// Raises one signal with the handler registered on a freshly initialised state and returns what
// was printed. The print mode is set after the initialisation so that it is not overwritten. A
// raised signal is handled before std::raise returns, so the captured text is complete.
std::string first_signal(int signum, int printmode, mystuff_t *mystuff)
{
  mystuff_init(mystuff);
  mystuff->printmode = printmode;
  register_signal_handler(mystuff);
  testing::internal::CaptureStdout();
  std::raise(signum);
  return testing::internal::GetCapturedStdout();
}

TEST(Signals, FirstSignalRequestsStop)
{
  const char *tail =
      "ruzo will exit once the current class is finished.\npress ^C again to exit immediately\n";
  struct {
    int signum, printmode;
    std::string expected;
  } cases[] = {
      {SIGINT, 0, std::string("received signal \"SIGINT\"\n") + tail},
      {SIGTERM, 0, std::string("received signal \"SIGTERM\"\n") + tail},
      {SIGINT, 1, std::string("\nreceived signal \"SIGINT\"\n") + tail},  // ends a compact line first
  };
  for (const auto &c : cases) {
    mystuff_t mystuff;
    EXPECT_EQ(first_signal(c.signum, c.printmode, &mystuff), c.expected);
    EXPECT_EQ(mystuff.quit, 1);
  }
  // The states used in the loop no longer exist here, so the handler must not stay installed for
  // later tests.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

// Runs in the child process of a death test. If the second signal failed to end it, status 0 would
// not match the expected 1.
void signal_twice(int first, int second)
{
  static mystuff_t mystuff;
  mystuff_init(&mystuff);
  register_signal_handler(&mystuff);
  dup2(STDERR_FILENO, STDOUT_FILENO);  // the death test reads standard error
  std::raise(first);
  std::raise(second);
  _exit(0);  // not reached when the second signal ends the process
}

TEST(Signals, SecondSignalExitsAtOnce)
{
  EXPECT_EXIT(signal_twice(SIGINT, SIGINT), testing::ExitedWithCode(1),
              "received signal \"SIGINT\"\n.*\nruzo will exit NOW!\n");
  // The two signals need not be the same: a SIGINT after a SIGTERM counts as the second one.
  EXPECT_EXIT(signal_twice(SIGTERM, SIGINT), testing::ExitedWithCode(1), "ruzo will exit NOW!\n");
}

TEST(Stopwatch, MeasuresElapsedMicroseconds)
{
  timeval start;
  timer_init(&start);
  EXPECT_LT(timer_diff(&start), 1000000u);
  usleep(20000);
  unsigned long long elapsed = timer_diff(&start);
  EXPECT_GE(elapsed, 20000u);
  EXPECT_GE(timer_diff(&start), elapsed);  // the stopwatch keeps running
}

}  // namespace
