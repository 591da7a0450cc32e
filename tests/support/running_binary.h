// The built ruzo running in the background, for tests that act on it while
// it runs: wait for a text in its output, send it signals, collect the rest.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/run_binary.h"

class running_ruzo {
 public:
  running_ruzo(const std::string &directory, const std::vector<std::string> &arguments,
               const run_options &options = {});
  ~running_ruzo();
  running_ruzo(const running_ruzo &) = delete;
  running_ruzo &operator=(const running_ruzo &) = delete;

  // Reads output until it holds `text` (true) or the process ends or the
  // timeout passes (false).
  bool wait_for(const std::string &text, double timeout_seconds = 120);
  // Reads output for this long; false when the process ended before.
  bool run_for(double seconds);
  void signal(int signum);
  // Stops reading the output and waits until the process blocks in writing
  // it: the pipe then holds the same bytes for half a second. False when
  // the process ended or the timeout passed first.
  bool wait_until_output_blocks(double timeout_seconds = 120);
  // Waits this long for the end of the process, still without reading its
  // output; false when it still runs.
  bool ends_within(double seconds);
  // Reads everything up to the end of the process and returns it all.
  run_result finish(double timeout_seconds = 300);
  const std::string &output() const { return out_; }

 private:
  // One round of reading both pipes; false once both are closed.
  bool pump(int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  bool done_ = false;
  int status_ = -1;
};
