// One residue class of k, sieved and tested on the GPU segment by segment.
#pragma once

#include <csignal>

#include "report/class_status.h"
#include "run/mystuff.h"

// A check of the device's results after every launch of a class, in place of
// the host check of the first launches, which ends the process on a
// mismatch: `check` gets the segment's first k, its number of k values and
// the kernel's words per number.
struct launch_check_t {
  void (*check)(void *context, mystuff_t *mystuff, unsigned long long k_base, unsigned long long count,
                int words);
  void *context;
};

// Called between two segments of a class that goes on (no stop request
// ended it): `next_k` is the first k of the next segment, where the class
// would resume; the device holds what the class found so far. A nonzero
// result is a runtime error, which ends the class.
struct between_segments_t {
  int (*call)(void *context, mystuff_t *mystuff, unsigned long long next_k);
  void *context;
};

// Tests k_start, k_start + 4620, ... up to k_max with the kernel the table
// selects; prints the progress line and the factor lines of the class and
// returns the number of factors the device reported. A stop request (quit)
// ends the class after the segment under way: *resume_at is then the first
// k left untested, else 0. After a runtime error, which it leaves in *error
// (0 if none), it prints nothing and returns 0: what the device left is no
// result. `between_segments`, when given, is called between its segments.
int tf_class_barrett92_gs(unsigned long long k_start, unsigned long long k_max, mystuff_t *mystuff,
                          unsigned long long *resume_at, int *error,
                          const between_segments_t *between_segments = nullptr);

// Its two halves. run_class sieves and tests the class from k_start on and
// leaves the factor area in h_RES and the chunk count, time and sieve mode
// in the record; while the checks of the device's results hold it prints
// nothing below verbosity 3. Once *stop is set (never, when stop is null) it
// ends after the segment under way and sets *resume_at to the first k left
// untested, where the class resumes; to 0 when the class is done. With
// every_launch, that check replaces the host check of the first launches.
// With status, a long class shows a status line at its interval; with
// between_segments, that is called between segments once the stop request
// is not taken.
// Every runtime call is checked where it is made: the first that fails ends
// the class, and run_class returns its error (0 if none).
int run_class(unsigned long long k_start, unsigned long long k_max, mystuff_t *mystuff,
              const volatile sig_atomic_t *stop, unsigned long long *resume_at,
              const launch_check_t *every_launch = nullptr, class_status_t *status = nullptr,
              const between_segments_t *between_segments = nullptr);
// The progress line and factor lines of the class run last; returns the
// number of factors the device reported.
int report_class(mystuff_t *mystuff);

// Bytes of dynamic shared memory for the compacted survivors of one block:
// the fewer primes sieve, the more candidates survive.
unsigned kernel_shared_bytes(int gpu_sieve_primes, int gpu_sieve_processing_size);
