#include "run/level_estimate.h"

#include <algorithm>
#include <vector>

#include "report/report_clock.h"
#include "run/checkpoint.h"
#include "run/class_launcher.h"
#include "run/concurrent_classes.h"
#include "run/k_range.h"
#include "sieve/gpusieve.h"
#include "sieve/sieve_primes.h"

namespace {

// Primes below 13 never reach the sieve: the classes leave out their
// multiples.
constexpr unsigned first_sieve_prime = 13;

unsigned long long class_k_count(k_range_t k, int class_index)
{
  const unsigned long long first = k.lo + static_cast<unsigned long long>(class_index);
  return first > k.hi ? 0 : (k.hi - first) / NUM_CLASSES + 1;
}

// Raw candidates of `count` k of a class as the progress line counts them:
// whole factor-test blocks, the last one of each segment filled up.
double raw_of(unsigned long long count, const mystuff_t *m)
{
  const unsigned long long segment = static_cast<unsigned long long>(m->gpu_sieve_size);
  const unsigned long long pps = static_cast<unsigned long long>(m->gpu_sieve_processing_size);
  const unsigned long long rest = count % segment;
  return static_cast<double>(count - rest) + static_cast<double>((rest + pps - 1) / pps * pps);
}

// The classes a run of the level would test, from where it would resume.
struct level_work_t {
  std::vector<int> classes;
  unsigned long long first_class_done = 0;  // candidates of classes[0] already tested
  double k_count = 0.0;                     // their k left
  double raw_candidates = 0.0;
};

level_work_t work_left(const mystuff_t *m, k_range_t k, bool *resumed)
{
  int first_class = 0;
  level_work_t work;
  int stored_class = -1, stored_factors = 0;
  unsigned long long stored_done = 0;
  *resumed = m->checkpoints == 1 &&
             checkpoint_read(m->fermat, m->exponent, m->bit_min, m->bit_max_stage, m->k_min, m->k_max,
                             m->nocheck, &stored_class, &stored_factors, &stored_done) == 1;
  if (*resumed) {
    first_class = stored_done == 0 ? stored_class + 1 : stored_class;
    work.first_class_done = stored_done;
  }
  for (int i = first_class; i < NUM_CLASSES; ++i) {
    if (!class_needed(m->fermat, m->exponent, k.lo, i)) continue;
    const unsigned long long done = work.classes.empty() ? work.first_class_done : 0;
    const unsigned long long count = class_k_count(k, i) - std::min(done, class_k_count(k, i));
    work.classes.push_back(i);
    work.k_count += static_cast<double>(count);
    work.raw_candidates += raw_of(count, m);
  }
  return work;
}

struct measurement_t {
  unsigned long long us = 0;
  double k_count = 0.0;
};

// The first classes on the whole device, a segment per call, so that a
// class of hours is measured by its first segments.
int measure_whole_device(mystuff_t *m, k_range_t k, const level_work_t &work, unsigned long long budget_us,
                         measurement_t *measured)
{
  const unsigned long long started = report_now_us();
  const unsigned long long segment = static_cast<unsigned long long>(m->gpu_sieve_size);
  for (size_t slot = 0; slot < work.classes.size(); ++slot) {
    const int i = work.classes[slot];
    const unsigned long long done = slot == 0 ? work.first_class_done : 0;
    unsigned long long k_start = k.lo + static_cast<unsigned long long>(i) + done * NUM_CLASSES;
    while (k_start <= k.hi && k_start >= k.lo) {
      if (report_now_us() - started >= budget_us) return 0;
      const unsigned long long count = std::min((k.hi - k_start) / NUM_CLASSES + 1, segment);
      const unsigned long long k_last = k_start + (count - 1) * NUM_CLASSES;
      m->class_number = i;
      unsigned long long resume_at = 0;
      if (const int error = run_class(k_start, k_last, m, nullptr, &resume_at)) return error;
      measured->k_count += static_cast<double>(count);
      measured->us = report_now_us() - started;
      k_start = k_last + NUM_CLASSES;  // past 2^64 it wraps below k.lo
    }
  }
  return 0;
}

// Whole classes side by side, as tf runs the classes of few sieve blocks.
int measure_side_by_side(mystuff_t *m, k_range_t k, const level_work_t &work, int threads,
                         unsigned long long budget_us, measurement_t *measured)
{
  const unsigned long long started = report_now_us();
  concurrent_classes level(m, k, work.classes.front(), threads);
  for (int i : work.classes) {
    if (report_now_us() - started >= budget_us) break;
    if (const int error = level.take(i, m)) return error;
    measured->k_count += static_cast<double>(class_k_count(k, i));
    measured->us = report_now_us() - started;
  }
  return 0;
}

}  // namespace

double sieve_survivor_share(int sieve_primes)
{
  if (sieve_primes <= 0) return 1.0;
  std::vector<unsigned> primes(static_cast<size_t>(sieve_primes));
  tiny_soe(static_cast<unsigned>(sieve_primes), primes.data(), 1);
  double share = 1.0;
  for (unsigned p : primes)
    if (p >= first_sieve_prime) share *= 1.0 - 1.0 / p;
  return share;
}

int estimate_level(mystuff_t *m, unsigned long long budget_us, level_estimate_t *estimate)
{
  *estimate = level_estimate_t{};
  const k_range_t k =
      effective_k_range(m->fermat, m->exponent, m->bit_min, m->bit_max_stage, m->k_min, m->k_max);
  estimate->has_k = k.lo <= k.hi;
  estimate->kernel = select_kernel(m->fermat, m->exponent, m->bit_max_stage);
  if (!estimate->has_k || estimate->kernel == nullptr) return 0;

  const level_work_t work = work_left(m, k, &estimate->resumed);
  estimate->classes = static_cast<int>(work.classes.size());
  estimate->raw_candidates = work.raw_candidates;
  if (work.classes.empty()) return 0;

  // The level's sieve set-up is paid once, as in a run.
  const unsigned long long set_up_started = report_now_us();
  gpusieve_init(m);
  if (const int error = gpusieve_init_exponent(m)) return error;
  const unsigned long long set_up_us = report_now_us() - set_up_started;
  estimate->sieve_primes = m->gpu_sieve_primes;
  estimate->expected_tested = work.k_count * sieve_survivor_share(m->gpu_sieve_primes);

  measurement_t measured;
  // As tf decides it.
  const int concurrent = concurrent_class_count(m, k, work.classes.front());
  const int threads = concurrent > 1 && work.first_class_done == 0 ? start_class_threads(concurrent) : 1;
  const int error = threads > 1 ? measure_side_by_side(m, k, work, threads, budget_us, &measured)
                                : measure_whole_device(m, k, work, budget_us, &measured);
  if (error != 0) return error;
  estimate->expected_us = set_up_us;
  if (measured.k_count > 0.0)
    estimate->expected_us +=
        static_cast<unsigned long long>(static_cast<double>(measured.us) * work.k_count / measured.k_count);
  return 0;
}
