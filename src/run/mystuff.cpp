/*
 * Zeroes the whole run record, then sets the defaults that differ from zero and repeats some zeros
 * explicitly.
 */
#include "run/mystuff.h"

#include <cstring>

void mystuff_init(mystuff_t *mystuff)
{
  std::memset(mystuff, 0, sizeof(*mystuff));
  mystuff->h_RES = nullptr;
  mystuff->d_RES = nullptr;
  mystuff->fermat = 0;
  mystuff->nocheck = 0;
  mystuff->bit_min = -1;
  mystuff->bit_max = -1;
  mystuff->bit_max_stage = -1;
  std::strcpy(mystuff->resultsfile, "results.txt");
  std::strcpy(mystuff->jsonresultsfile, "results.json.txt");
  mystuff->json_results = 1;
  mystuff->mode = 0;
  mystuff->gpu_sieving = 1;
  // 2^27 bits, 16 MiB of sieve array; at one bit per k, a segment covers 134217728 candidates of a
  // class.
  mystuff->gpu_sieve_size = 1 << 27;
  mystuff->gpu_sieve_primes = 82486;
  mystuff->gpu_sieve_primes_auto = 1;
  mystuff->d_bitarray = nullptr;
  mystuff->d_pinfo = nullptr;
  mystuff->d_rowinfo = nullptr;
  mystuff->quit = 0;
  mystuff->file_error = 0;
  mystuff->results_lost = 0;
  mystuff->verbosity = 1;
}
