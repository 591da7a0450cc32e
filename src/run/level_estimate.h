// What a bit level of an assignment holds and how long it will take on this
// device, without running it for real: the classes left (after a checkpoint,
// as a run would resume), their raw candidates, those the sieve is expected
// to leave for the kernel, and the time from a short measurement of the
// level's first classes run as tf would run them (on the whole device or
// side by side), with the sieve's prime count for the level.
#pragma once

#include "kernels/kernel_table.h"
#include "run/mystuff.h"

// About a second of each level's work is measured.
#define LEVEL_ESTIMATE_MEASURE_US 1000000ull

struct level_estimate_t {
  const kernel_info_t *kernel;  // null: no kernel serves the level
  bool has_k;                   // false: the level holds no k, nothing is run
  bool resumed;                 // a checkpoint of the level was found
  int classes;                  // tested classes left to run
  double raw_candidates;        // their raw candidates, as the progress line counts them
  double expected_tested;       // those expected to survive the sieve
  int sieve_primes;
  unsigned long long expected_us;
};

// The level bit_min .. bit_max_stage of the record's assignment. The record's
// sieve is set up for it and its first classes are run for about budget_us;
// nothing is printed below verbosity 3 and no file is written. Returns the
// device's error, 0 if none.
int estimate_level(mystuff_t *mystuff, unsigned long long budget_us, level_estimate_t *estimate);

// Share of candidates that no prime of the sieve's first `sieve_primes`
// (from 13 on) divides: each prime divides the candidates of one residue of
// k in p.
double sieve_survivor_share(int sieve_primes);
