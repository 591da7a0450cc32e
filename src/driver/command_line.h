// The command line: options are matched exactly, left to right.
#pragma once

#include "run/mystuff.h"

enum command_line_action_t {
  command_line_run = 0,   // go on with start-up
  command_line_exit = 1,  // done (help or timer test printed), status 0
  command_line_fail = 2,  // message printed, status 1
  command_line_selftest = 3,       // -st: run the self-test instead of the work
  command_line_selftest_long = 4,  // -st2: the self-test's longer table
};

// Reads argv into the record and the device number; prints the help text,
// runs the timer test, or prints the error where an option asks for it.
command_line_action_t parse_command_line(int argc, char **argv, mystuff_t *mystuff, int *device);

void print_help(const char *program_name);
