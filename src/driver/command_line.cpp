#include "driver/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/timer.h"
#include "driver/version.h"
#include "gpu/runtime.h"
#include "workqueue/valid_assignment.h"

namespace {

// A number is taken when strtol consumes the whole argument without error
// and the value fits a 32-bit int; an empty argument reads as 0.
bool parse_int(const char *text, int *value)
{
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a stale error would reject
  // a good number.
  errno = 0;
  long parsed = std::strtol(text, &end, 10);
  // Where long has 64 bits, 3000000000 parses without error and only the int limits refuse it.
  // Trailing characters, as in "7x", fail the end test; on failure *value is untouched.
  if (errno != 0 || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) return false;
  *value = static_cast<int>(parsed);
  return true;
}

// The number after the option at argv[*i], which *i then names; false,
// after the message for a missing or unreadable one, when there is none.
bool option_number(int argc, char **argv, int *i, int *value, const char *missing, const char *unreadable)
{
  if (*i + 1 >= argc) {
    std::printf("%s\n", missing);
    return false;
  }
  if (!parse_int(argv[++*i], value)) {
    std::printf("%s\n", unreadable);
    return false;
  }
  return true;
}

// The banner, licence and usage line both help texts begin with.
void print_help_head(const char *program_name)
{
  std::printf("%s v%s - trial factoring of double Mersenne and Fermat numbers\n", RUZO_NAME, RUZO_VERSION);
  std::printf("Copyright (C) 2026 the ruzo developers.\n");
  std::printf("This program comes with ABSOLUTELY NO WARRANTY. It is free software: you may\n");
  std::printf("redistribute and modify it under the terms of the MIT License.\n");
  std::printf("\n\n");
  std::printf("Usage: %s [options]\n", program_name);
}

}  // namespace

void print_help(const char *program_name)
{
  print_help_head(program_name);
  std::printf("  -h                     display this help and exit\n");
  std::printf("  -d <device number>     specify the device number used by this program\n");
  std::printf("  -v <number>            set verbosity (min = 0, default = 1, max = 3)\n");
  std::printf("\n");
}

void print_full_help(const char *program_name)
{
  print_help_head(program_name);
  std::printf(
      "  -h                     display the short help and exit\n"
      "  --help                 display this help and exit\n"
      "  --version              print the version, the backend and what it factors, and exit\n"
      "  -d <device number>     specify the device number used by this program (default 0)\n"
      "  -v <number>            set verbosity (min = 0, default = 1, max = 3; 88 prints\n"
      "                         everything and shortens runs, for testing)\n"
      "  -t <number>            worker threads of the cpu build, 1 to %d (default: the\n"
      "                         CPUs the process may run on, or RUZO_CPU_THREADS)\n"
      "  -nocheck               accept a checkpoint file without comparing its checksum\n"
      "  -gs                    GPU sieving (always on)\n"
      "  -st, --selftest        check the kernels, the sieve and the host check on the\n"
      "                         device, then exit\n"
      "  -st2, --selftest=long  the same with every class of every case\n"
      "  --timertest            check the wall clock for ten seconds and exit\n"
      "  -e, --estimate         estimate the work of the worktodo file on the device,\n"
      "                         run none of it, write no file\n"
      "\n"
      "It works in the current directory: ruzo.ini, the worktodo file, results.txt\n"
      "and the checkpoint files. A stop signal (SIGINT, SIGTERM, SIGHUP) ends the run\n"
      "after the segment under way, with a checkpoint to resume from; a second one\n"
      "ends it at once.\n"
      "\n"
      "Exit status:\n"
      "  0  all work done\n"
      "  1  bad command line, device or lock; a failed self-test; a second stop signal\n"
      "  2  stopped by a signal with work left: run again to resume\n"
      "  3  no valid work found\n"
      "  4  a results, worktodo or checkpoint file could not be written\n"
      "  5  the device failed during the run\n"
      "\n",
      GPU_WORKER_THREADS_MAX);
}

void print_version()
{
  std::printf("%s %s (%s backend, %dbit built)\n", RUZO_NAME, RUZO_VERSION, RUZO_BACKEND_NAME,
              static_cast<int>(sizeof(void *) * 8));
  print_supported_assignments();
}

command_line_action_t parse_command_line(int argc, char **argv, mystuff_t *mystuff, int *device,
                                         int *worker_threads)
{
  // The self-test takes the other options too (-d above all), so it is
  // chosen once every argument is read.
  command_line_action_t action = command_line_run;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (std::strcmp(arg, "-h") == 0) {
      print_help(argv[0]);
      return command_line_exit;
    } else if (std::strcmp(arg, "--help") == 0) {
      print_full_help(argv[0]);
      return command_line_exit;
    } else if (std::strcmp(arg, "--version") == 0) {
      print_version();
      return command_line_exit;
    } else if (std::strcmp(arg, "-t") == 0) {
      static const char *const out_of_range =
          "ERROR: the number of threads for option \"-t\" must be from 1 to " GPU_WORKER_THREADS_MAX_TEXT;
      if (!option_number(argc, argv, &i, worker_threads,
                         "ERROR: no number of threads specified for option \"-t\"", out_of_range))
        return command_line_fail;
      if (*worker_threads < 1 || *worker_threads > GPU_WORKER_THREADS_MAX) {
        std::printf("%s\n", out_of_range);
        return command_line_fail;
      }
    } else if (std::strcmp(arg, "-d") == 0) {
      if (!option_number(argc, argv, &i, device, "ERROR: no device number specified for option \"-d\"",
                         "ERROR: can't parse <device number> for option \"-d\""))
        return command_line_fail;
    } else if (std::strcmp(arg, "-nocheck") == 0) {
      mystuff->nocheck = 1;
    } else if (std::strcmp(arg, "-gs") == 0) {
      mystuff->gpu_sieving = 1;
    } else if (std::strcmp(arg, "-st") == 0 || std::strcmp(arg, "--selftest") == 0) {
      if (action != command_line_selftest_long) action = command_line_selftest;
    } else if (std::strcmp(arg, "-st2") == 0 || std::strcmp(arg, "--selftest=long") == 0) {
      action = command_line_selftest_long;
    } else if (std::strcmp(arg, "-e") == 0 || std::strcmp(arg, "--estimate") == 0) {
      action = command_line_estimate;
    } else if (std::strcmp(arg, "--timertest") == 0) {
      timertest();
      return command_line_exit;
    } else if (std::strcmp(arg, "-v") == 0) {
      int level = 0;
      if (!option_number(argc, argv, &i, &level, "ERROR: no verbosity level specified for option \"-v\"",
                         "ERROR: can't parse verbosity level for option \"-v\""))
        return command_line_fail;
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
