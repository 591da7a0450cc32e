// Starts the built ruzo in a directory with its output on two pipes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/run_binary.h"

pid_t spawn_ruzo(const std::string &directory, const std::vector<std::string> &arguments,
                 const run_options &options, int *out_fd, int *err_fd);
