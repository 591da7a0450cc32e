// The command line: options are matched exactly, left to right.
#pragma once

#include "run/mystuff.h"

enum command_line_action_t {
  command_line_run = 0,            // go on with start-up
  command_line_exit = 1,           // done (help or timer test printed), status 0
  command_line_fail = 2,           // message printed, status 1
  command_line_selftest = 3,       // -st: run the self-test instead of the work
  command_line_selftest_long = 4,  // -st2: the self-test's longer table
  command_line_estimate = 5,       // -e: estimate the work instead of running it
};

// Reads argv into the record, the device number and the worker threads
// (-t; left as it is when not given); prints the help texts or the version,
// runs the timer test, or prints the error where an option asks for it.
command_line_action_t parse_command_line(int argc, char **argv, mystuff_t *mystuff, int *device,
                                         int *worker_threads);

// -h: the usage text of the three main options.
void print_help(const char *program_name);
// --help: every option, the environment and the exit statuses.
void print_full_help(const char *program_name);
// --version: the version, the backend and the numbers and sizes of factors
// the kernels serve.
void print_version();
