// The self-test's table of cases: worktodo lines that every kernel runs near
// the bottom and near the top of its bit levels, and lines around every
// published factor.
#pragma once

#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "selftest/published_factors.h"

enum selftest_length_t {
  selftest_short = 0,  // -st: a few dozen classes of every case
  selftest_long = 1,   // -st2: every class of every case
};

struct selftest_case_t {
  std::string line;                  // the worktodo line, as a user writes it
  const kernel_info_t *kernel;       // the kernel the line must select
  const published_factor_t *factor;  // the factor it must find; null: none
  const char *what;                  // "bottom", "top", the factor's number or "segments"
  int classes;                       // tested classes to run, from class 0,
                                     // besides the one that holds the factor
  int sieve_sample;                  // classes whose sieve is checked bit by bit
};

// Candidates per class of an edge's k range, enough for every vector lane
// of the cpu build to hold a survivor now and then.
constexpr unsigned long long selftest_k_per_class = 48;
// A factor's k range: this many k of its class on either side of it.
constexpr unsigned long long selftest_factor_reach = 4;
// The sieve's segment in bits: the smallest that ruzo.ini accepts, so that
// the class of the "segments" case, whose factor lies just past its first
// segment, is sieved and tested in two.
constexpr int selftest_sieve_size = 4 << 20;

// Every kernel's two edges first, in table order, then the published
// factors, then the first of them again in the second segment of its class.
std::vector<selftest_case_t> selftest_cases(selftest_length_t length);

// The k range [*k_lo, *k_hi] and bit level bit -> bit + 1 of an edge case
// of kernel; false if the worktodo check admits no level of it.
bool kernel_edge(const kernel_info_t &kernel, bool top, unsigned *exponent, int *bit,
                 unsigned long long *k_lo, unsigned long long *k_hi);
