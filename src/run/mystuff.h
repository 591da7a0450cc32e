// The run state: one record for the whole process, owned by main and passed
// to every stage. The signal handler reaches it through a static pointer.
#pragma once

#include <csignal>

// Classes k is split into, and how many of them can hold factors.
#define NUM_CLASSES 4620
#define NUM_TESTED_CLASSES 960

// The verbosity for testing: prints everything and cuts every class and
// every bit level short, so that no level run at it is ever finished.
#define VERBOSITY_SHORT_RUNS 88

// Words of the result buffer shared by the factor-test kernels and the host:
// the factor area and the verification record in words 0 .. 99, the
// checksum of the work in 100 .. 103 (bignum/result_layout.h).
#define RESULT_BUFFER_WORDS 104

// How far the work has come, for the estimates of the time left and the
// totals (run/run_progress.h): written by the assignment loop and tf, read
// by the reports. Times are of the report clock's microseconds.
struct run_progress_t {
  // The assignment, as its line stood when the loop took it.
  int assignment_levels;       // its bit levels (one with Stages=0)
  int assignment_levels_done;  // of them finished by this process
  double level_k;              // k of the level under way
  double later_levels_k;       // k of its levels after that one
  // The level under way, as far as this process ran it.
  unsigned long long level_started_us;
  int level_classes_run;        // tested classes run by this process
  double level_raw_candidates;  // their raw candidates
  double level_tested;          // their candidates the kernels tested
  // The whole process: levels finished, and all the classes it ran.
  int run_levels;
  double run_raw_candidates;
  double run_tested;
  unsigned long long run_us;
};

struct mystuff_t {
  unsigned *h_RES;  // host copy of the result buffer, page-locked
  unsigned *d_RES;  // device result buffer
  int fermat;       // 0: q = 2k(2^p - 1) + 1 for MMp; 1: q = k*2^n + 1
  int nocheck;      // accept a checkpoint without comparing its checksum
  unsigned exponent;
  int bit_min;        // factors from 2^bit_min on
  int bit_max;        // upper end of the whole assignment
  int bit_max_stage;  // upper end of the bit level being run
  unsigned long long k_min;  // 0: no lower k bound on the line
  unsigned long long k_max;  // 0: no upper k bound on the line
  char workfile[51];
  char resultsfile[51];
  int compcap_major;
  int compcap_minor;
  int checkpoints;
  int checkpointdelay;  // seconds between checkpoint writes
  int mode;
  int stages;
  int stopafterfactor;  // 0 never, 1 after the bit level, 2 after the class
  char number_name[32];
  int gpu_sieving;
  int gpu_sieve_size;             // bits of the sieve array
  int gpu_sieve_primes;
  int gpu_sieve_processing_size;  // bits one factor-test block consumes
  int gpu_sieve_primes_auto;      // the prime count follows the assignment
  unsigned *d_bitarray;
  unsigned *d_pinfo;
  unsigned *d_rowinfo;
  int printmode;  // 0 a line per class, 1 lines overwrite each other
  int timestamp_in_results;
  volatile sig_atomic_t quit;  // stop signals received so far
  int file_error;              // a results, worktodo or checkpoint file could not be written
  int results_lost;            // results lines the results file did not take, so far
  int verbosity;               // 0..3, or VERBOSITY_SHORT_RUNS
  char progressformat[256];
  char progressheader[256];
  int class_number;
  int class_chunks;
  unsigned long long class_time;  // milliseconds, at least 1
  float cpu_wait;                 // -2.0: not applicable
  int output_counter;
  int class_counter;
  char kernelname[36];
  char v5_user_id[51];
  char computer_id[51];
  run_progress_t progress;
  // Beyond the classic record: what the machine-readable results need.
  int json_results;            // 1: a JSON line per result in results.json.txt
  char jsonresultsfile[51];
  char assignment_key[101];    // the worktodo line's key, empty when it has none
  char device_name[256];
};

// The values main stores before the command line is read.
void mystuff_init(mystuff_t *mystuff);
