/*
 * Runs one residue class of k on the GPU: it sieves a segment, launches the selected kernel on it
 * and moves k on by the segment's span until the class ends, a stop request is seen or a call
 * fails. Results gather in device memory, cleared before the first segment and copied to the host
 * after the last; an error on the way returns before that copy. Reporting prints from the record
 * the run left, so it must follow a run that returned 0.
 */
#include "run/class_launcher.h"

#include <cstdio>
#include <cstdlib>

#include "bignum/result_layout.h"
#include "bignum/verify.h"
#include "driver/timer.h"
#include "driver/version.h"
#include "gpu/runtime.h"
#include "kernels/kernel_table.h"
#include "report/progress_line.h"
#include "report/result_lines.h"
#include "selftest/injected_faults.h"
#include "sieve/gpusieve.h"

namespace {

// The selection table of the run names the kernel before the first class, so
// these are reached only if the two disagree.
[[noreturn]] void no_kernel(const mystuff_t *m)
{
  if (!m->fermat) {
    bool known = m->exponent == 31 || m->exponent == 61 || m->exponent == 89 || m->exponent == 107 ||
                 m->exponent == 127;
    std::printf("%s\n", known ? "No kernel for that bit level" : "No such kernel!");
  } else if (m->exponent > 223) {
    std::printf("No kernel for that Fermat number\n");
  } else if (m->exponent >= 192) {
    std::printf("No kernel for that bit level (%d %d)\n", m->exponent, m->bit_max_stage);
  } else if (m->exponent >= 160) {
    std::printf("6 No kernel for that bit level (%d %d)\n", m->exponent, m->bit_max_stage);
  } else {
    // Exponent 130 prints 130 / 32 + 1 = 5. The same formula gives 6 for 160 to 191, the number
    // written out in the branch above.
    std::printf("%u No kernel for that bit level\n", m->exponent / 32 + 1);
  }
  std::exit(1);
}

}  // namespace

unsigned kernel_shared_bytes(int gpu_sieve_primes, int gpu_sieve_processing_size)
{
  // The share of a block's candidates to make room for, falling as more primes sieve.
  unsigned long long pct = gpu_sieve_primes <= 53      ? 100
                           : gpu_sieve_primes <= 309   ? 50
                           : gpu_sieve_primes <= 1845  ? 38
                           : gpu_sieve_primes <= 21813 ? 30
                           : gpu_sieve_primes <= 67893 ? 24
                                                       : 22;
  // Widened before multiplying so that the product is not cut to 32 bits, and divided last to lose
  // less. With 1845 primes and blocks of 16384 candidates, 16384 * 38 * 4 / 100 gives 24903 bytes.
  return static_cast<unsigned>(static_cast<unsigned long long>(gpu_sieve_processing_size) * pct * 4 / 100);
}

int run_class(unsigned long long k_start, unsigned long long k_max, mystuff_t *mystuff,
              const volatile sig_atomic_t *stop, unsigned long long *resume_at, const launch_check_t *every_launch,
              class_status_t *status, const between_segments_t *between_segments)
{
  *resume_at = 0;
  const kernel_info_t *kernel = select_kernel(mystuff->fermat, mystuff->exponent, mystuff->bit_max_stage);
  if (kernel == nullptr) no_kernel(mystuff);

  // How many of the first launches get the host check; it has no effect when every_launch is
  // given.
  int verifications_left = mystuff->verbosity >= 3 ? 10 : 2;
  gpusieve_init(mystuff);
  if (const int error = gpusieve_init_exponent(mystuff)) return error;

  timeval stopwatch;
  timer_init(&stopwatch);
  // Cleared once per class and not per segment, since the launches add to the same area and
  // clearing it in the loop would lose what earlier segments found.
  if (const int error = gpu_memset(mystuff->d_RES, 0, sizeof(unsigned))) return error;
  if (const int error =
          gpu_memset(mystuff->d_RES + RESULT_CHECKSUM_WORD, 0, RESULT_CHECKSUM_WORDS * sizeof(unsigned)))
    return error;
  if (const int error = gpusieve_init_class(mystuff, k_start)) return error;

  const unsigned long long pps = static_cast<unsigned long long>(mystuff->gpu_sieve_processing_size);
  const unsigned long long sieve_size = static_cast<unsigned long long>(mystuff->gpu_sieve_size);
  kernel_arguments_t arguments;
  arguments.shared_bytes = kernel_shared_bytes(mystuff->gpu_sieve_primes, mystuff->gpu_sieve_processing_size);
  arguments.exponent = mystuff->exponent;
  arguments.bit_array = mystuff->d_bitarray;
  arguments.bits_per_block = mystuff->gpu_sieve_processing_size;
  arguments.d_RES = mystuff->d_RES;
  arguments.shift = mystuff->bit_min - kernel->shift_c;

  unsigned long long chunks = 0, tested = 0;
  if (status != nullptr) class_status_start(status, k_start > k_max ? 0 : (k_max - k_start) / NUM_CLASSES + 1);
  for (;;) {
    // Counted without wrapping, which a k_max near 2^64 would cause.
    if (k_start > k_max) break;
    // The first candidate counts too: from k_start 10 to k_max 10000 the quotient is 2 and the
    // count 3, for k = 10, 4630 and 9250. It covers all that is left of the class, not just this
    // segment.
    unsigned long long count = (k_max - k_start) / NUM_CLASSES + 1;
    unsigned long long blocks, bits;
    // A last, shorter segment is rounded up to whole blocks: 20000 candidates in blocks of 16384
    // make 2 blocks and 32768 bits, of which 12768 are excess. A full segment has no excess, so
    // bits equals count and the clearing is skipped. This relies on the sieve size being a
    // multiple of the block size.
    if (count < sieve_size) {
      blocks = (count + pps - 1) / pps;
      bits = pps * blocks;
    } else {
      blocks = sieve_size / pps;
      bits = count;
    }
    // The sieve stops at the class's last candidate; the rest of the
    // launch's blocks is cleared.
    if (const int error = gpusieve(mystuff, count)) return error;
    if (count != bits)
      if (const int error = gpusieve_clear_excess(mystuff, count, bits)) return error;
    inject_sieve_fault(mystuff, k_start, count);

    arguments.blocks = static_cast<unsigned>(blocks);
    // k is passed as 32-bit words, lowest first: 2^32 + 5 becomes 5, 1, 0. The third word is 0
    // because k fits in 64 bits.
    arguments.k_base.w[0] = static_cast<unsigned>(k_start);
    arguments.k_base.w[1] = static_cast<unsigned>(k_start >> 32);
    arguments.k_base.w[2] = 0;
    if (const int error = kernel->launch(&arguments)) return error;
    chunks += blocks;
    inject_residue_fault(mystuff, kernel);

    if (every_launch != nullptr) {
      // The check returns nothing and the loop goes on after it, so a checker has to keep its own
      // verdict, for instance in its context.
      every_launch->check(every_launch->context, mystuff, k_start, count, kernel->words);
    } else if (verifications_left > 0) {
      --verifications_left;
      if (const int error = validate_exponentiation(mystuff, count, kernel->words)) return error;
      // At this verbosity the class ends with its last host check even if candidates remain, and
      // *resume_at stays 0.
      if (verifications_left == 0 && mystuff->verbosity == VERBOSITY_SHORT_RUNS) break;
    }
    // Clipped because count runs to the end of the class: with a sieve size of 1000 and 2500
    // candidates, count is 2500, 1500, 500 and tested becomes 1000, 2000, 2500.
    tested += count < sieve_size ? count : sieve_size;
    if (status != nullptr) class_status_after_segment(status, mystuff, tested);
    unsigned long long next = k_start + sieve_size * NUM_CLASSES;
    // A class that ends within 2^64 must not wrap around to small k.
    if (next < k_start || next > k_max) break;
    // Looked at only after the end test, so a stop request during the last segment leaves
    // *resume_at at 0 and the class counts as done.
    if (stop != nullptr && *stop) {
      *resume_at = next;
      break;
    }
    if (between_segments != nullptr)
      if (const int error = between_segments->call(between_segments->context, mystuff, next)) return error;
    // k_start and the sieve must move on together, or the sieve's bits would stand for other
    // values of k than the kernel computes.
    k_start = next;
    if (const int error = gpusieve_continue_class(mystuff)) return error;
  }

  // Reached after a stop request as well, so a class cut short still hands over what its finished
  // segments found.
  if (const int error = gpu_copy_to_host(mystuff->h_RES, mystuff->d_RES,
                                         factor_area_words(kernel->words) * sizeof(unsigned)))
    return error;
  if (const int error = gpu_copy_to_host(mystuff->h_RES + RESULT_CHECKSUM_WORD, mystuff->d_RES + RESULT_CHECKSUM_WORD,
                                         RESULT_CHECKSUM_WORDS * sizeof(unsigned)))
    return error;
  mystuff->class_chunks = static_cast<int>(chunks);
  mystuff->class_time = timer_diff(&stopwatch) / 1000;
  // Whole milliseconds: a class that took less than one is recorded as 1, not 0.
  if (mystuff->class_time == 0) mystuff->class_time = 1;
  mystuff->cpu_wait = -2.0f;
  // Whatever failed unchecked meanwhile (the sieve's set-up) fails the class.
  return gpu_get_last_error();
}

int report_class(mystuff_t *mystuff)
{
  print_status_line(mystuff);
  return static_cast<int>(print_class_factors(mystuff));
}

int tf_class_barrett92_gs(unsigned long long k_start, unsigned long long k_max, mystuff_t *mystuff,
                          unsigned long long *resume_at, int *error, const between_segments_t *between_segments)
{
  class_status_t status;
  *error = run_class(k_start, k_max, mystuff, &mystuff->quit, resume_at, nullptr, &status, between_segments);
  // An error returns 0 just as a class without factors does, so the caller has to look at *error
  // before using the count.
  return *error == 0 ? report_class(mystuff) : 0;
}
