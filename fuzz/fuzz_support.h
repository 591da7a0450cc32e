// What every fuzz target needs. The readers print to standard output and
// work on files in the current directory: a target sends its output to
// /dev/null and works in a directory of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Every target's LLVMFuzzerInitialize, defined with fuzz_support.cpp, calls
// this with its arguments: silences stdout and enters a fresh directory (on
// /dev/shm where there is one: the queue target writes files at every run),
// removed again at exit. libFuzzer reads its arguments only afterwards, so
// the paths among them are made absolute first.
void fuzz_set_up(int *argc, char ***argv);

void fuzz_write_file(const char *name, const std::string &content);
// The whole file; empty when it does not exist.
std::string fuzz_read_file(const char *name);
bool fuzz_file_exists(const char *name);

// A broken property: names it on stderr and aborts, so libFuzzer keeps the
// input (the directory of the target is removed first).
[[noreturn]] void fuzz_fail(const char *file, int line, const char *condition);

#define FUZZ_CHECK(condition)                                    \
  do {                                                           \
    if (!(condition)) fuzz_fail(__FILE__, __LINE__, #condition); \
  } while (0)
