// Runs the built ruzo in a directory and collects what it printed.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct run_result {
  int status;  // exit status, or 128 + signal number when a signal ended it
  std::string out;
  std::string err;
};

struct run_options {
  std::vector<std::string> env;  // NAME=value entries, replacing inherited ones
  double timeout_seconds = 300;
  // Run as the unprivileged user "nobody" when the tests run as root, so
  // that file permissions hold for the binary.
  bool unprivileged = false;
  // The user id it then runs as: "nobody", or one of its own where a limit
  // per user must not count the processes of other tests.
  unsigned unprivileged_uid = 65534;
  // Resource limits of the process (RLIMIT_AS, RLIMIT_NPROC, ...) and their
  // values, soft and hard alike; under RLIMIT_FSIZE a write past the limit
  // fails with EFBIG.
  std::vector<std::pair<int, unsigned long long>> limits = {};
  // More than 0: the process may run on only this many of the CPUs the
  // tests may run on (its affinity mask), as taskset narrows it.
  int cpus = 0;
};

run_result run_ruzo(const std::string &directory, const std::vector<std::string> &arguments,
                    const run_options &options = {});
