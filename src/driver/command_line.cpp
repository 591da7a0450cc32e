#include "driver/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/timer.h"
#include "driver/version.h"

namespace {

// A number is taken when strtol consumes the whole argument without error
// and the value fits a 32-bit int; an empty argument reads as 0.
bool parse_int(const char *text, int *value)
{
  char *end = nullptr;
  errno = 0;
  long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) return false;
  *value = static_cast<int>(parsed);
  return true;
}

}  // namespace

void print_help(const char *program_name)
{
  std::printf("%s v%s - trial factoring of double Mersenne and Fermat numbers\n", RUZO_NAME, RUZO_VERSION);
  std::printf("Copyright (C) 2026 the ruzo developers.\n");
  std::printf("This program comes with ABSOLUTELY NO WARRANTY. It is free software: you may\n");
  std::printf("redistribute and modify it under the terms of the MIT License.\n");
  std::printf("\n\n");
  std::printf("Usage: %s [options]\n", program_name);
  std::printf("  -h                     display this help and exit\n");
  std::printf("  -d <device number>     specify the device number used by this program\n");
  std::printf("  -v <number>            set verbosity (min = 0, default = 1, max = 3)\n");
  std::printf("\n");
}

command_line_action_t parse_command_line(int argc, char **argv, mystuff_t *mystuff, int *device)
{
  // The self-test takes the other options too (-d above all), so it is
  // chosen once every argument is read.
  command_line_action_t action = command_line_run;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (std::strcmp(arg, "-h") == 0) {
      print_help(argv[0]);
      return command_line_exit;
    } else if (std::strcmp(arg, "-d") == 0) {
      if (i + 1 >= argc) {
        std::printf("ERROR: no device number specified for option \"-d\"\n");
        return command_line_fail;
      }
      if (!parse_int(argv[++i], device)) {
        std::printf("ERROR: can't parse <device number> for option \"-d\"\n");
        return command_line_fail;
      }
    } else if (std::strcmp(arg, "-nocheck") == 0) {
      mystuff->nocheck = 1;
    } else if (std::strcmp(arg, "-gs") == 0) {
      mystuff->gpu_sieving = 1;
    } else if (std::strcmp(arg, "-st") == 0 || std::strcmp(arg, "--selftest") == 0) {
      if (action != command_line_selftest_long) action = command_line_selftest;
    } else if (std::strcmp(arg, "-st2") == 0 || std::strcmp(arg, "--selftest=long") == 0) {
      action = command_line_selftest_long;
    } else if (std::strcmp(arg, "--timertest") == 0) {
      timertest();
      return command_line_exit;
    } else if (std::strcmp(arg, "-v") == 0) {
      if (i + 1 >= argc) {
        std::printf("ERROR: no verbosity level specified for option \"-v\"\n");
        return command_line_fail;
      }
      int level = 0;
      if (!parse_int(argv[++i], &level)) {
        std::printf("ERROR: can't parse verbosity level for option \"-v\"\n");
        return command_line_fail;
      }
      if (level > 3 && level != VERBOSITY_SHORT_RUNS) {
        std::printf("WARNING: maximum verbosity level is 3\n");
        level = 3;
      } else if (level < 0) {
        std::printf("WARNING: minumum verbosity level is 0\n");
        level = 0;
      }
      mystuff->verbosity = level;
    } else {
      std::printf("ERROR: argument \"%s\" is unrecognized.\n", arg);
      return command_line_fail;
    }
  }
  return action;
}
